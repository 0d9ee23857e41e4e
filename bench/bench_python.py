"""vantor_pybind's multiply functions against NumPy's `a * s` and the floor, in one process.

The floor is the same product written into an output that is allocated and
touched beforehand, `np.multiply(a, s, out=b)`: it pays neither for the
result's allocation nor for its fresh pages.  Each call runs in a loop of
calls whose results are dropped, as a program's loop drops them.  The three
measurements are interleaved so that they share the machine's drift; each
figure is the minimum over the repeats of the mean time per call.  Prints a
Markdown table of times and ratios (module / NumPy, module / floor).  With
--array, also the product as array.array has it, a loop of Python
(`array(code, [x * s for x in a])`): what a program without NumPy writes,
and what PyPy's JIT compiles.
"""
import argparse
import platform
from array import array as ARRAY

import numpy as np

import vantor_pybind as vp

from report import best_interleaved, format_time

KINDS = [
    ("double", vp.VectorDouble, np.float64, 2.5, vp.multiply_by_scalar_double),
    ("int", vp.VectorInt, np.int32, 3, vp.multiply_by_scalar_int),
    ("size_t", vp.VectorULongInt, np.uint64, 3, vp.multiply_by_scalar_size_t),
]
ARRAY_CODES = {np.float64: "d", np.int32: "i", np.uint64: "Q"}
SIZES = [1, 1_000, 100_000, 10_000_000]


def calls_per_sample(size):
    # About 20 ms per sample; a loop of at least three calls for the largest.
    return max(3, min(200_000, 20_000_000 // (size * 2 + 1_000)))


def measure(size, kind, repeats, with_array=False):
    """Best mean time per call of the module, of NumPy's a * s and of the
    floor (and of array.array's loop)."""
    name, vector_type, dtype, scalar, multiply = kind
    array = np.arange(size, dtype=dtype)
    vec = vector_type(array)
    out = np.ones_like(array)  # every page touched
    calls = {
        "module": lambda: multiply(vec, scalar),
        "numpy": lambda: array * scalar,
        "floor": lambda: np.multiply(array, scalar, out=out),
    }
    if with_array:
        code = ARRAY_CODES[dtype]
        plain = ARRAY(code, array.tolist())

        def array_loop():
            return ARRAY(code, [x * scalar for x in plain])

        calls["array"] = array_loop
    expected = calls["numpy"]()
    assert np.array_equal(np.asarray(calls["module"]()), expected)
    assert np.array_equal(calls["floor"](), expected)
    if with_array:
        assert np.array_equal(np.asarray(calls["array"]()), expected)
    del expected
    return best_interleaved(calls, calls_per_sample(size), repeats)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--array", action="store_true", help="also array.array's loop of Python")
    args = parser.parse_args()
    print(f"{platform.python_implementation()} {platform.python_version()}, NumPy {np.__version__}, "
          f"{platform.machine()}")
    print()
    array_head, array_rule = (" array.array loop | module / array |", "---:|---:|") if args.array else ("", "")
    print(f"| type | elements | module | NumPy a * s | floor | module / NumPy | module / floor |{array_head}")
    print(f"|---|---:|---:|---:|---:|---:|---:|{array_rule}")
    for size in SIZES:
        for kind in KINDS:
            best = measure(size, kind, args.repeats, args.array)
            module_ns, numpy_ns, floor_ns = best["module"], best["numpy"], best["floor"]
            array_cells = (f" {format_time(best['array'])} | {module_ns / best['array']:.2f} |"
                           if args.array else "")
            print(
                f"| {kind[0]} | {size:,} | {format_time(module_ns)} | {format_time(numpy_ns)} "
                f"| {format_time(floor_ns)} | {module_ns / numpy_ns:.2f} | {module_ns / floor_ns:.2f} |"
                f"{array_cells}",
                flush=True,
            )

if __name__ == "__main__":
    main()
