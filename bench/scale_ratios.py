"""Runs bench_scale and prints, per element type and size, scale_vector's
time beside the limit kernel's and the speed ratio limit / scale_vector
(1.0: as fast as the limit; above 1.0: faster)."""
import json
import re
import subprocess
import sys

from report import format_time


def main():
    binary = sys.argv[1]
    output = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True,
    ).stdout
    times = {}
    for bench in json.loads(output)["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        match = re.match(r"BM_(ScaleVector|LimitKernel)<(.+)>/(\d+)", bench["run_name"])
        kernel, element, size = match.groups()
        assert bench["time_unit"] == "ns"
        times[(element.replace("std::", ""), int(size), kernel)] = bench["real_time"]
    print("| element | elements | scale_vector | limit kernel | limit / scale_vector |")
    print("|---|---:|---:|---:|---:|")
    for element, size in sorted({(e, s) for e, s, _ in times}, key=lambda k: (k[0], k[1])):
        scale, limit = times[(element, size, "ScaleVector")], times[(element, size, "LimitKernel")]
        print(f"| {element} | {size:,} | {format_time(scale)} | {format_time(limit)} | {limit / scale:.2f} |")


if __name__ == "__main__":
    main()
