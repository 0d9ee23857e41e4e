"""vantor_pybind's multiply functions against NumPy's `a * s`, in one process.

Each pair of measurements is interleaved so that both share the machine's
drift; each figure is the minimum over the repeats of the mean time per call.
Prints a Markdown table of times and ratios (module / NumPy).
"""
import argparse
import gc
import platform
import time

import numpy as np

import vantor_pybind as vp

from report import format_time

KINDS = [
    ("double", vp.VectorDouble, np.float64, 2.5, vp.multiply_by_scalar_double),
    ("int", vp.VectorInt, np.int32, 3, vp.multiply_by_scalar_int),
    ("size_t", vp.VectorULongInt, np.uint64, 3, vp.multiply_by_scalar_size_t),
]
SIZES = [1, 1_000, 100_000, 10_000_000]


def time_per_call(call, number):
    start = time.perf_counter_ns()
    for _ in range(number):
        call()
    return (time.perf_counter_ns() - start) / number


def calls_per_sample(size):
    # About 20 ms per sample for small sizes; one call for the largest.
    return max(1, min(200_000, 20_000_000 // (size * 2 + 1_000)))


def measure(size, kind, repeats):
    name, vector_type, dtype, scalar, multiply = kind
    array = np.arange(size, dtype=dtype)
    vec = vector_type(array)
    module_call = lambda: multiply(vec, scalar)
    numpy_call = lambda: array * scalar
    assert np.array_equal(np.asarray(module_call()), numpy_call())
    number = calls_per_sample(size)
    best_module = best_numpy = float("inf")
    gc.disable()
    try:
        for _ in range(repeats):
            best_module = min(best_module, time_per_call(module_call, number))
            best_numpy = min(best_numpy, time_per_call(numpy_call, number))
    finally:
        gc.enable()
    return best_module, best_numpy


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    print(f"Python {platform.python_version()}, NumPy {np.__version__}, {platform.machine()}")
    print()
    print("| type | elements | module | NumPy | module / NumPy |")
    print("|---|---:|---:|---:|---:|")
    for size in SIZES:
        for kind in KINDS:
            module_ns, numpy_ns = measure(size, kind, args.repeats)
            print(
                f"| {kind[0]} | {size:,} | {format_time(module_ns)} | {format_time(numpy_ns)} "
                f"| {module_ns / numpy_ns:.2f} |",
                flush=True,
            )


if __name__ == "__main__":
    main()
