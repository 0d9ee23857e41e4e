"""The multiply functions at each thread count, at 1e7 and 1e8 elements.

Each thread count runs in a process of its own with VANTOR_NUM_THREADS set
(1, then every CPU this process may use), measuring as bench_python.py does:
the module, NumPy's `a * s` and NumPy's floor `np.multiply(a, s, out=b)`, a
loop of calls each, interleaved. The processes alternate over `--rounds`
rounds and each figure is the best of them. With `--floor BENCH_SCALE`, the
C++ floor at every core (STREAM's scale on an OpenMP team, from
bench_scale, median of its repetitions) is measured in the same run and
printed beside them: module / all-core floor is the goal's ratio.
"""
import argparse
import json
import os
import platform
import re
import subprocess
import sys

import numpy as np

from report import format_time

SIZES = [10_000_000, 100_000_000]


def cpus_available():
    return len(os.sched_getaffinity(0))


def child(sizes, repeats):
    """Measures in this process, with the thread count of its environment."""
    import bench_python  # needs vantor_pybind

    results = {}
    for size in sizes:
        for kind in bench_python.KINDS:
            results[f"{kind[0]} {size}"] = bench_python.measure(size, kind, repeats)
    print(json.dumps(results))


def measure_with(count, sizes, repeats):
    env = dict(os.environ, VANTOR_NUM_THREADS=str(count))
    output = subprocess.run(
        [sys.executable, __file__, "--child", "--repeats", str(repeats), "--sizes", *map(str, sizes)],
        env=env, capture_output=True, text=True, check=True, cwd=os.path.dirname(os.path.abspath(__file__)),
    ).stdout
    return json.loads(output.splitlines()[-1])


def cpp_floors(binary, sizes, threads):
    """Median real time of the C++ STREAM floor per (element, size) at `threads`."""
    names = "|".join(str(size) for size in sizes)
    output = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_filter=BM_StreamScale<.*>/({names})/{threads}/",
         "--benchmark_repetitions=5", "--benchmark_min_time=0.2", "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True,
    ).stdout
    element_of = {"double": "double", "std::int32_t": "int", "std::uint64_t": "size_t"}
    floors = {}
    for bench in json.loads(output)["benchmarks"]:
        if bench.get("aggregate_name") == "median":
            element, size = re.match(r"BM_StreamScale<(.+)>/(\d+)/", bench["run_name"]).groups()
            floors[f"{element_of[element]} {size}"] = bench["real_time"]
    return floors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--sizes", type=int, nargs="+", default=SIZES)
    parser.add_argument("--floor", metavar="BENCH_SCALE", help="bench_scale, for the C++ all-core floor")
    args = parser.parse_args()
    if args.child:
        child(args.sizes, args.repeats)
        return
    counts = sorted({1, cpus_available()})
    print(f"Python {platform.python_version()}, NumPy {np.__version__}, {platform.machine()}, "
          f"{cpus_available()} CPUs available, load average {os.getloadavg()[0]:.2f} before")
    print()
    floors = cpp_floors(args.floor, args.sizes, counts[-1]) if args.floor else {}
    best = {}
    for _ in range(args.rounds):
        for count in counts:
            for key, times in measure_with(count, args.sizes, args.repeats).items():
                for label, ns in times.items():
                    slot = (count, key, label)
                    best[slot] = min(best.get(slot, float("inf")), ns)
    header = "| type | elements | VANTOR_NUM_THREADS | module | NumPy a * s | NumPy floor |"
    rule = "|---|---:|---:|---:|---:|---:|"
    if floors:
        header += f" C++ floor, {counts[-1]} threads |"
        rule += "---:|"
    header += " module / NumPy | module / NumPy floor |"
    rule += "---:|---:|"
    if floors:
        header += " module / C++ all-core floor |"
        rule += "---:|"
    print(header)
    print(rule)
    for size in args.sizes:
        for name in ("double", "int", "size_t"):
            key = f"{name} {size}"
            for count in counts:
                module, numpy, floor = (best[(count, key, label)] for label in ("module", "numpy", "floor"))
                row = (f"| {name} | {size:,} | {count} | {format_time(module)} | {format_time(numpy)} "
                       f"| {format_time(floor)} |")
                if floors:
                    row += f" {format_time(floors[key])} |"
                row += f" {module / numpy:.2f} | {module / floor:.2f} |"
                if floors:
                    row += f" {module / floors[key]:.2f} |"
                print(row, flush=True)
    print(f"\nload average {os.getloadavg()[0]:.2f} after")


if __name__ == "__main__":
    main()
