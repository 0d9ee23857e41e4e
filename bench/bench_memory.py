"""Memory of the multiply functions on 10,000,000 elements.

- Peak of one multiply, against input + output: the peak resident size is
  reset just before the call (Linux: writing 5 to /proc/self/clear_refs),
  so its growth is what the call itself needed.
- Peak of a loop of multiplies whose results are dropped, against input +
  output: the freed result's block serves the next one.
- Memory kept once every vector is freed, after loops of every type: the
  freed blocks the library keeps for reuse, at most its documented bound.

Each measurement runs in a process of its own, so that none starts with
blocks another one left for reuse.
"""
import subprocess
import sys

import numpy as np

import vantor_pybind as vp

N = 10_000_000
LOOP = 10
MB = 1e6
# The allocator's kept_bytes_limit (mapped blocks) + kept_heap_bytes_limit.
KEPT_BYTES_LIMIT = (256 + 64) * 2**20

KINDS = [
    ("double", vp.VectorDouble, np.float64, 2.0, vp.multiply_by_scalar_double),
    ("int", vp.VectorInt, np.int32, 3, vp.multiply_by_scalar_int),
    ("size_t", vp.VectorULongInt, np.uint64, 3, vp.multiply_by_scalar_size_t),
]


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"{field} not in /proc/self/status")


def reset_peak():
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")


def peak_growth(call):
    """Bytes by which the call raised the peak resident size, and its result."""
    before = status_bytes("VmRSS")
    reset_peak()
    result = call()
    return status_bytes("VmHWM") - before, result


def loop_peak(make_input, multiply):
    """Peak resident bytes of the input and a loop of multiplies, above what was resident before."""
    before = status_bytes("VmRSS")
    reset_peak()
    source = make_input()
    for _ in range(LOOP):
        multiply(source)
    return status_bytes("VmHWM") - before


def row(operation, size, peak):
    print(f"| {operation} | {size / MB:.0f} MB | {size / MB:.0f} MB | {peak / MB:.1f} MB "
          f"| {peak / (2 * size):.3f} |")


def one_multiply():
    size = N * 8
    vec = vp.VectorDouble(np.arange(N, dtype=np.float64))
    growth, result = peak_growth(lambda: vp.multiply_by_scalar_double(vec, 2.0))
    assert len(result) == N
    row("one multiply_by_scalar_double", size, size + growth)


def one_numpy_multiply():
    size = N * 8
    array = np.arange(N, dtype=np.float64)
    growth, result = peak_growth(lambda: array * 2.0)
    row("one NumPy a * 2.0", size, size + growth)


def loop_of_multiplies():
    peak = loop_peak(lambda: vp.VectorDouble(np.ones(N)), lambda v: vp.multiply_by_scalar_double(v, 2.0))
    row(f"loop of {LOOP} multiply_by_scalar_double", N * 8, peak)


def loop_of_numpy_multiplies():
    peak = loop_peak(lambda: np.ones(N), lambda a: a * 2.0)
    row(f"loop of {LOOP} NumPy a * 2.0", N * 8, peak)


def kept_after_freeing():
    before = status_bytes("VmRSS")
    for name, vector_type, dtype, scalar, multiply in KINDS:
        vec = vector_type(np.ones(N, dtype=dtype))
        for _ in range(LOOP):
            result = multiply(vec, scalar)
        del result, vec
    kept = status_bytes("VmRSS") - before
    print(f"Kept once every vector is freed, after a loop of {LOOP} multiplies of each type: "
          f"{kept / 2**20:.1f} MiB (bound: {KEPT_BYTES_LIMIT / 2**20:.0f} MiB).")


MEASUREMENTS = [one_multiply, one_numpy_multiply, loop_of_multiplies, loop_of_numpy_multiplies, kept_after_freeing]


def main():
    if len(sys.argv) > 1:
        globals()[sys.argv[1]]()
        return
    print("| operation | input | output | peak: input + what the calls needed | peak / (input + output) |")
    print("|---|---:|---:|---:|---:|")
    for measurement in MEASUREMENTS:
        if measurement is kept_after_freeing:
            print()
        subprocess.run([sys.executable, __file__, measurement.__name__], check=True)


if __name__ == "__main__":
    main()
