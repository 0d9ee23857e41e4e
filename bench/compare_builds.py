"""Builds of the module side by side: the multiplies and the per-element operations.

    python bench/compare_builds.py NAME=WHEEL NAME=WHEEL ... [--rounds 7]

Each wheel (of the running interpreter's version) is unpacked into a folder
of its own under build/bench/builds.  Every round runs one short process per
build, in turn, so that the builds share the machine's drift; each figure
is the least over the rounds.  A process times multiply_by_scalar_* at a
few sizes (the mean of a loop of calls, as bench_python.py does) and the
per-element operations of bench_vectors.py on a VectorDouble (N items).
Prints a Markdown table: each build's time and the ratio of each other
build's to the first's (below 1.00 the other is faster).
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
WORK = HERE.parent / "build" / "bench" / "builds"
SIZES = [1, 1_000, 100_000, 10_000_000]
# The per-element operations of bench_vectors.py that run Python code per
# element (the bulk ones are covered by the multiplies and the copies).
VECTOR_OPERATIONS = ["append", "v[i]", "v[i] = x", "len(v)", "iteration", "insert(len, x)", "pop()",
                     "extend(list)", "make from list", "list(v)"]


def measure_once():
    """One sample of every figure, in nanoseconds, from this process."""
    import numpy as np

    import vantor_pybind as vp

    sys.path.insert(0, str(HERE))
    import bench_vectors
    from bench_python import calls_per_sample
    from report import time_per_call

    kinds = [
        ("double", vp.VectorDouble, np.float64, 2.5, vp.multiply_by_scalar_double),
        ("int", vp.VectorInt, np.int32, 3, vp.multiply_by_scalar_int),
        ("size_t", vp.VectorULongInt, np.uint64, 3, vp.multiply_by_scalar_size_t),
    ]
    figures = {}
    for size in SIZES:
        for name, vector_type, dtype, scalar, multiply in kinds:
            vec = vector_type(np.arange(size, dtype=dtype))
            figures[f"multiply_by_scalar_{name}, {size:,}"] = time_per_call(
                lambda: multiply(vec, scalar), calls_per_sample(size))
    operations = {name: (setup, statement) for name, setup, statement in bench_vectors.OPERATIONS}
    for name in VECTOR_OPERATIONS:
        setup, statement = operations[name]
        figures[f"VectorDouble {name}, {bench_vectors.N:,} items"] = bench_vectors.run_once(
            vp.VectorDouble, setup, statement)
    return figures


def unpack(name, wheel):
    folder = WORK / name
    if folder.exists():
        for path in sorted(folder.rglob("*"), reverse=True):
            path.unlink() if path.is_file() or path.is_symlink() else path.rmdir()
    folder.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(folder)
    return folder


def main():
    if sys.argv[1:] == ["--sample"]:
        json.dump(measure_once(), sys.stdout)
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="+", metavar="NAME=WHEEL")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    if len(args.builds) < 2:
        parser.error("give two builds or more")
    builds = {}
    for build in args.builds:
        name, _, wheel = build.partition("=")
        builds[name] = unpack(name, pathlib.Path(wheel))
    best = {}
    for _ in range(args.rounds):
        for name, folder in builds.items():
            env = {**os.environ, "PYTHONPATH": str(folder)}
            sample = json.loads(subprocess.run([sys.executable, __file__, "--sample"], env=env, check=True,
                                               stdout=subprocess.PIPE, text=True).stdout)
            for figure, ns in sample.items():
                best.setdefault(figure, {}).setdefault(name, ns)
                best[figure][name] = min(best[figure][name], ns)
    from report import format_time

    first, *others = builds
    print("| figure | " + " | ".join(builds) + " | " + " | ".join(f"{o} / {first}" for o in others) + " |")
    print("|---|" + "---:|" * (len(builds) + len(others)))
    for figure, times in best.items():
        cells = [format_time(times[name]) for name in builds] + [f"{times[o] / times[first]:.2f}" for o in others]
        print(f"| {figure} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
