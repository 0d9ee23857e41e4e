"""The multiply functions in the patterns users write, beside NumPy's `a * s`.

Patterns (each one batch, timed as a whole; the results are dropped at the
end of the batch):

    drop        one result made and dropped per call
    keep8       8 results kept in a list, then the list dropped
    keep-many   64 results kept (fewer above 16 MB each: as many as fit in
                1 GiB, always more than the kept-block bound of 256 MiB)
    chunks      a large vector cut into chunks (slices), the products of all
                chunks kept in a list; 64 chunks, fewer when the large
                vector would pass 10,000,000 elements (at least 8)
    pipeline    multiply, then numpy.asarray(result).sum(), result dropped
    reorder     8 results kept, then freed first-made first and with gaps
                (0, 2, 4, 6, 1, 3, 5, 7), not in the reverse order of a list
    threads     two threads each running keep8 at the same time

The grid is trimmed to stay within about 3 minutes on a 2-core machine (4
with the idle pauses, on 15 cores): at 10,000,000 elements only the doubles
run, but for drop and pipeline (each batch there holds up to 1 GiB of
results, and the chunks' large vector is 80,000,000 elements).

Every (pattern, element type, size) runs twice, each time in a fresh process
of its own: one that uses only the module (and NumPy's asarray for the
pipeline), one that uses only NumPy, because the state of a process's
allocator (glibc's adaptive thresholds, the module's kept blocks) is part of
what is measured.  A process runs one warm-up batch, then timed batches;
its time is the best batch, its page faults (getrusage's ru_minflt) the
mean over the timed batches, both per call.  It also reports its resident
size (VmRSS) above what it held before the first batch: with the results of
the last batch held, right after they were dropped, and after the process
then sat idle for IDLE seconds (from 100,000 elements; below that there is
nothing to see).

    python bench/bench_patterns.py                  the whole grid, a table
    python bench/bench_patterns.py --patterns keep8,chunks --types double \\
        --sizes 100000 --rounds 5                   key cases, each pair of
                                                    processes run 5 times
    python bench/bench_patterns.py --json out.json  the figures, for later
    python bench/bench_patterns.py --idle 0         no idle pause

Page-fault counts hardly move with other load on the machine; times do.
"""
import argparse
import json
import os
import subprocess
import sys
import time

SIZES = [1, 10**3, 10**5, 10**6, 10**7]
TYPES = {"double": 8, "int32": 4, "uint64": 8}
PATTERNS = ["drop", "keep8", "keep-many", "chunks", "pipeline", "reorder", "threads"]
IMPLS = ["module", "numpy"]
REORDER = (0, 2, 4, 6, 1, 3, 5, 7)
# The idle pause before the last resident size, from this many elements.
IDLE_FROM = 10**5
GIB = 2**30
# Above this size only the doubles run, but for these patterns.
ALL_TYPES_UP_TO = 10**6
ALL_TYPES_PATTERNS = ("drop", "pipeline")


def keep_many_count(n, itemsize):
    return 64 if 64 * n * itemsize <= GIB else GIB // (n * itemsize)


def chunk_count(n):
    return max(8, min(64, 10**7 // n))


def rss_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def child(pattern, type_name, n, impl, idle):
    import gc
    import resource
    import threading

    if impl == "module":
        import vantor_pybind as vp

        make, multiply, scalar, value = {
            "double": (vp.VectorDouble, vp.multiply_by_scalar_double, 2.0, 1.5),
            "int32": (vp.VectorInt, vp.multiply_by_scalar_int, 3, 7),
            "uint64": (vp.VectorULongInt, vp.multiply_by_scalar_size_t, 3, 7),
        }[type_name]
        source = make([value] * n)
    else:
        import numpy as np

        dtype, scalar, value = {"double": (np.float64, 2.0, 1.5), "int32": (np.int32, 3, 7),
                                "uint64": (np.uint64, 3, 7)}[type_name]
        source = np.full(n, value, dtype=dtype)

        def multiply(array, s):
            return array * s

    if pattern == "pipeline":
        import numpy as np
    itemsize = TYPES[type_name]
    k = {"keep8": 8, "reorder": 8, "threads": 8, "keep-many": keep_many_count(n, itemsize)}.get(pattern, 1)
    per_round = chunk_count(n) if pattern == "chunks" else k
    # Enough rounds that a batch of small results is well above the clock's
    # resolution; one round once the results are large.
    rounds = max(1, min(1000, 200_000 // (per_round * n)))
    held = [0]

    def note_held(outs):
        held[0] = max(held[0], rss_bytes() - baseline)

    if pattern == "drop":
        def batch():
            for _ in range(rounds):
                multiply(source, scalar)
    elif pattern in ("keep8", "keep-many"):
        def batch():
            for _ in range(rounds):
                outs = [multiply(source, scalar) for _ in range(k)]
            note_held(outs)
            del outs
    elif pattern == "chunks":
        big = make([value] * (n * per_round)) if impl == "module" else np.full(n * per_round, value, dtype=dtype)
        chunks = [big[i * n:(i + 1) * n] for i in range(per_round)]
        del source

        def batch():
            for _ in range(rounds):
                outs = [multiply(chunk, scalar) for chunk in chunks]
            note_held(outs)
            del outs
    elif pattern == "pipeline":
        def batch():
            for _ in range(rounds):
                np.asarray(multiply(source, scalar)).sum()
    elif pattern == "reorder":
        def batch():
            for _ in range(rounds):
                outs = [multiply(source, scalar) for _ in range(k)]
                if rounds == 1:
                    note_held(outs)
                for i in REORDER:
                    outs[i] = None
    elif pattern == "threads":
        start, done = threading.Barrier(3), threading.Barrier(3)
        stop = [False]

        def worker():
            while True:
                start.wait()
                if stop[0]:
                    return
                for _ in range(rounds):
                    outs = [multiply(source, scalar) for _ in range(k)]
                del outs
                done.wait()

        workers = [threading.Thread(target=worker) for _ in range(2)]
        for w in workers:
            w.start()

        def batch():
            start.wait()
            done.wait()
    else:
        raise SystemExit(f"unknown pattern {pattern}")
    calls = rounds * per_round * (2 if pattern == "threads" else 1)

    baseline = rss_bytes()
    gc.disable()
    batch()  # warm-up
    times, faults = [], 0
    began = time.perf_counter()
    while len(times) < 7 and (len(times) < 3 or time.perf_counter() - began < 2.0):
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        t0 = time.perf_counter_ns()
        batch()
        times.append(time.perf_counter_ns() - t0)
        faults += resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
    gc.enable()
    after = rss_bytes() - baseline
    if idle > 0 and n >= IDLE_FROM:
        time.sleep(idle)
    idle_after = rss_bytes() - baseline
    if pattern == "threads":
        stop[0] = True
        start.wait()
        for w in workers:
            w.join()
    print(json.dumps({"ns": min(times) / calls, "faults": faults / (len(times) * calls), "calls": calls,
                      "batches": len(times), "held": held[0], "after": after,
                      "idle": idle_after}))


def run_child(pattern, type_name, n, impl, idle):
    out = subprocess.run([sys.executable, __file__, "--child", pattern, type_name, str(n), impl, str(idle)],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def fmt_faults(f):
    return "0" if f == 0 else f"{f:.3g}"


def fmt_mb(b):
    return f"{b / 1e6:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--child", nargs=5, metavar=("PATTERN", "TYPE", "N", "IMPL", "IDLE"), help=argparse.SUPPRESS)
    parser.add_argument("--patterns", default=",".join(PATTERNS))
    parser.add_argument("--types", default=",".join(TYPES))
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--rounds", type=int, default=1,
                        help="runs of each pair of processes; the best time and the median faults are kept")
    parser.add_argument("--all", dest="grid", action="store_false",
                        help="every type at every size (the default trims the largest size)")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--idle", type=float, default=1.5,
                        help="seconds each process sits idle before its last resident size (default 1.5)")
    args = parser.parse_args()
    if args.child:
        pattern, type_name, n, impl, idle = args.child
        child(pattern, type_name, int(n), impl, float(idle))
        return
    patterns, types = args.patterns.split(","), args.types.split(",")
    sizes = [int(float(s)) for s in args.sizes.split(",")]
    began = time.perf_counter()
    figures = []
    print("| pattern | type | n | module | NumPy | module / NumPy | faults per call (module / NumPy) "
          "| RSS held, after, idle (module; NumPy), MB |")
    print("|---|---|---:|---:|---:|---:|---|---|")
    for pattern in patterns:
        for type_name in types:
            for n in sizes:
                if (args.grid and n > ALL_TYPES_UP_TO and type_name != "double"
                        and pattern not in ALL_TYPES_PATTERNS):
                    continue
                runs = {impl: [] for impl in IMPLS}
                for _ in range(args.rounds):
                    for impl in IMPLS:
                        runs[impl].append(run_child(pattern, type_name, n, impl, args.idle))
                best = {}
                for impl, results in runs.items():
                    ordered = sorted(results, key=lambda r: r["faults"])
                    best[impl] = dict(ordered[len(ordered) // 2], ns=min(r["ns"] for r in results))
                m, p = best["module"], best["numpy"]
                figures.append({"pattern": pattern, "type": type_name, "n": n, "module": m, "numpy": p})
                print(f"| {pattern} | {type_name} | {n:,} | {fmt_time(m['ns'])} | {fmt_time(p['ns'])} "
                      f"| {m['ns'] / p['ns']:.2f} | {fmt_faults(m['faults'])} / {fmt_faults(p['faults'])} "
                      f"| {fmt_mb(m['held'])}, {fmt_mb(m['after'])}, {fmt_mb(m['idle'])}; "
                      f"{fmt_mb(p['held'])}, {fmt_mb(p['after'])}, {fmt_mb(p['idle'])} |",
                      flush=True)
    print(f"\n({time.perf_counter() - began:.0f} s in all)")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
