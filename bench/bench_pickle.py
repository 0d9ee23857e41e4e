"""Pickle round trips and copies of vectors beside NumPy's, in one process.

A round trip is pickle.dumps then pickle.loads: protocol 4 (the elements in
band) and protocol 5 with the elements out of band (buffer_callback, then
buffers=).  Copies are copy.copy and copy.deepcopy of a vector beside
ndarray.copy() and NumPy's copy.copy and copy.deepcopy.  The two sides are interleaved; each figure is the minimum
over the repeats of the mean time per call.  Prints Markdown tables with
the ratio module / NumPy (below 1.00 the module is faster).
"""
import argparse
import copy
import pickle

import numpy as np

import vantor_pybind as vp
from report import best_interleaved, format_time

KINDS = [("double", vp.VectorDouble, np.float64), ("int", vp.VectorInt, np.int32),
         ("size_t", vp.VectorULongInt, np.uint64)]
SIZES = [1_000, 100_000, 10_000_000]


def in_band(obj):
    return pickle.loads(pickle.dumps(obj, protocol=4))


def out_of_band(obj):
    buffers = []
    data = pickle.dumps(obj, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(data, buffers=buffers)


def best_of(calls, size, repeats):
    number = max(1, min(20_000, 2_000_000 // (size + 100)))
    best = best_interleaved(dict(enumerate(calls)), number, repeats)
    return [best[i] for i in range(len(calls))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    print("| type | elements | operation | module | NumPy | module / NumPy |")
    print("|---|---:|---|---:|---:|---:|")
    for size in SIZES:
        for name, vector_type, dtype in KINDS:
            array = np.arange(size, dtype=dtype)
            vec = vector_type(array)
            assert np.array_equal(np.asarray(out_of_band(vec)), out_of_band(array))
            rows = [
                ("pickle round trip, protocol 4", lambda: in_band(vec), lambda: in_band(array)),
                ("pickle round trip, protocol 5 out of band", lambda: out_of_band(vec), lambda: out_of_band(array)),
                ("copy.copy", lambda: copy.copy(vec), lambda: copy.copy(array)),
                ("copy.deepcopy", lambda: copy.deepcopy(vec), lambda: copy.deepcopy(array)),
                ("copy.copy beside ndarray.copy()", lambda: copy.copy(vec), array.copy),
            ]
            for label, module_call, numpy_call in rows:
                module_time, numpy_time = best_of([module_call, numpy_call], size, args.repeats)
                print(f"| {name} | {size:,} | {label} | {format_time(module_time)} | {format_time(numpy_time)} "
                      f"| {module_time / numpy_time:.2f} |")


if __name__ == "__main__":
    main()
