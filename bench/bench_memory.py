"""Peak memory of one multiply of 10,000,000 doubles, against input + output.

The peak resident size is reset just before the call (Linux: writing 5 to
/proc/self/clear_refs), so its growth is what the call itself needed.
"""
import numpy as np

import vantor_pybind as vp

N = 10_000_000
MB = 1e6


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"{field} not in /proc/self/status")


def peak_growth(call):
    """Bytes by which the call raised the peak resident size."""
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")
    result = call()
    return status_kib("VmHWM") - before, result


def main():
    source = np.arange(N, dtype=np.float64)
    vec = vp.VectorDouble(source)
    del source
    size = N * 8
    print("| operation | input | output | peak growth during the call | (input + growth) / (input + output) |")
    print("|---|---:|---:|---:|---:|")
    growth, result = peak_growth(lambda: vp.multiply_by_scalar_double(vec, 2.0))
    assert len(result) == N
    del result
    print(f"| multiply_by_scalar_double | {size / MB:.0f} MB | {size / MB:.0f} MB | {growth / MB:.1f} MB "
          f"| {(size + growth) / (2 * size):.3f} |")
    array = np.asarray(vec)
    growth, result = peak_growth(lambda: array * 2.0)
    print(f"| NumPy a * 2.0 | {size / MB:.0f} MB | {size / MB:.0f} MB | {growth / MB:.1f} MB "
          f"| {(size + growth) / (2 * size):.3f} |")


if __name__ == "__main__":
    main()
