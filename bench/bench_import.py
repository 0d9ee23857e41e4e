"""Import time of vantor_pybind with docstring rewriting against without.

Runs `python -X importtime -c "import vantor_pybind"` alternately for the
installed module and for a build without rewriting (a folder given on the
command line, put first on PYTHONPATH), and compares the module's own
import times (median and minimum over the runs).
"""
import argparse
import os
import statistics
import subprocess
import sys


def import_time_us(extra_path):
    env = dict(os.environ)
    if extra_path:
        env["PYTHONPATH"] = extra_path
    probe = "import vantor_pybind, sys; sys.stdout.write(vantor_pybind.__file__)"
    result = subprocess.run(
        [sys.executable, "-X", "importtime", "-c", probe], env=env, capture_output=True, text=True, check=True
    )
    for line in result.stderr.splitlines():
        fields = [field.strip() for field in line.split("|")]
        if len(fields) == 3 and fields[2] == "vantor_pybind":
            return int(fields[0].split(":")[1]), result.stdout
    raise RuntimeError("no import time for vantor_pybind:\n" + result.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("without_rewriting", help="folder holding a build without docstring rewriting")
    parser.add_argument("--runs", type=int, default=41)
    args = parser.parse_args()
    with_times, without_times = [], []
    for _ in range(args.runs):
        time_with, file_with = import_time_us(None)
        time_without, file_without = import_time_us(os.path.abspath(args.without_rewriting))
        with_times.append(time_with)
        without_times.append(time_without)
    assert file_with != file_without, "both runs imported the same library"
    print("| build | median | minimum |")
    print("|---|---:|---:|")
    for label, times in (("with rewriting", with_times), ("without rewriting", without_times)):
        print(f"| {label} | {statistics.median(times)} µs | {min(times)} µs |")
    print(f"| ratio | {statistics.median(with_times) / statistics.median(without_times):.3f} "
          f"| {min(with_times) / min(without_times):.3f} |")


if __name__ == "__main__":
    main()
