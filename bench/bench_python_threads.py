"""Two Python threads each multiplying, against one; and a Python thread's
speed while another multiplies.

For each element type at `--size` elements (1e7), in a process per thread
count (VANTOR_NUM_THREADS=1, then every CPU available):

- one thread makes `--calls` multiplies; then two threads, started
  together, make as many each. two / one is their wall times' ratio: 2.0 is
  no overlap at all (as while a call holds the interpreter lock), 1.0 is
  full overlap. NumPy's `a * s`, which lets the lock go, is measured the
  same way beside it.
- a Python thread counts in a loop, alone and while another thread
  multiplies without a pause; "kept" is its speed then / alone (the goal
  set for the module: at least 0.5).

Each figure is the best of `--repeats`.
"""
import argparse
import json
import os
import platform
import subprocess
import sys
import threading
import time

import numpy as np

KIND_NAMES = ("double", "int", "size_t")


def kinds():
    import vantor_pybind as vp

    return {
        "double": (vp.VectorDouble, np.float64, 2.5, vp.multiply_by_scalar_double),
        "int": (vp.VectorInt, np.int32, 3, vp.multiply_by_scalar_int),
        "size_t": (vp.VectorULongInt, np.uint64, 3, vp.multiply_by_scalar_size_t),
    }


def wall_time(workers, calls, call):
    """Seconds for `workers` threads, started together, to make `calls` calls each."""
    barrier = threading.Barrier(workers + 1)

    def work():
        barrier.wait()
        for _ in range(calls):
            call()

    threads = [threading.Thread(target=work) for _ in range(workers)]
    for thread in threads:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def counting_speed(seconds, busy=None):
    """Steps per second of a counting loop, while `busy` (if any) runs in a loop on another thread."""
    stop = threading.Event()

    def keep_busy():
        while not stop.is_set():
            busy()

    other = threading.Thread(target=keep_busy) if busy else None
    if other:
        other.start()
        time.sleep(0.05)
    steps = 0
    start = time.perf_counter()
    deadline = start + seconds
    while True:
        for _ in range(1000):
            steps += 1
        if time.perf_counter() >= deadline:
            break
    elapsed = time.perf_counter() - start
    stop.set()
    if other:
        other.join()
    return steps / elapsed


def child(size, calls, repeats):
    results = {}
    for name, (vector_type, dtype, scalar, multiply) in kinds().items():
        array = np.arange(size, dtype=dtype)
        vec = vector_type(array)
        for label, call in (("module", lambda: multiply(vec, scalar)), ("numpy", lambda: array * scalar)):
            call()
            one = min(wall_time(1, calls, call) for _ in range(repeats))
            two = min(wall_time(2, calls, call) for _ in range(repeats))
            alone = max(counting_speed(0.3) for _ in range(repeats))
            beside = max(counting_speed(0.3, call) for _ in range(repeats))
            results[f"{name} {label}"] = {"one": one, "two": two, "kept": beside / alone}
    print(json.dumps(results))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--size", type=int, default=10_000_000)
    parser.add_argument("--calls", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    if args.child:
        child(args.size, args.calls, args.repeats)
        return
    cpus = len(os.sched_getaffinity(0))
    print(f"Python {platform.python_version()}, NumPy {np.__version__}, {cpus} CPUs available, "
          f"load average {os.getloadavg()[0]:.2f} before; {args.size:,} elements, {args.calls} calls per thread")
    print()
    print("| type | VANTOR_NUM_THREADS | call | one thread | two threads | two / one "
          "| counting thread's speed kept |")
    print("|---|---:|---|---:|---:|---:|---:|")
    for count in sorted({1, cpus}):
        output = subprocess.run(
            [sys.executable, __file__, "--child", "--size", str(args.size), "--calls", str(args.calls),
             "--repeats", str(args.repeats)],
            env=dict(os.environ, VANTOR_NUM_THREADS=str(count)), capture_output=True, text=True, check=True,
        ).stdout
        results = json.loads(output.splitlines()[-1])
        for name in KIND_NAMES:
            for label, call in (("module", "multiply"), ("numpy", "NumPy a * s")):
                r = results[f"{name} {label}"]
                print(f"| {name} | {count} | {call} | {r['one'] * 1e3:.1f} ms | {r['two'] * 1e3:.1f} ms "
                      f"| {r['two'] / r['one']:.2f} | {r['kept']:.2f} |", flush=True)
    print(f"\nload average {os.getloadavg()[0]:.2f} after")


if __name__ == "__main__":
    main()
