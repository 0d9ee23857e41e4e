"""Runs bench_scale and prints, per element type and size, scale_vector's
time beside the floor's (STREAM's scale into an output already touched) and
the speed ratio floor / scale_vector (1.0: at the floor; below: slower).

The repetitions of all benchmarks are interleaved in random order, so that
both kernels share the machine's drift; each figure is the median."""
import json
import re
import subprocess
import sys

from report import format_time


def main():
    binary = sys.argv[1]
    output = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=9",
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2",
         "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True,
    ).stdout
    times = {}
    for bench in json.loads(output)["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        match = re.match(r"BM_(ScaleVector|StreamScale)<(.+)>/(\d+)", bench["run_name"])
        kernel, element, size = match.groups()
        assert bench["time_unit"] == "ns"
        times[(element.replace("std::", ""), int(size), kernel)] = bench["real_time"]
    print("| element | elements | scale_vector | floor | floor / scale_vector |")
    print("|---|---:|---:|---:|---:|")
    for element, size in sorted({(e, s) for e, s, _ in times}, key=lambda k: (k[0], k[1])):
        scale, floor = times[(element, size, "ScaleVector")], times[(element, size, "StreamScale")]
        print(f"| {element} | {size:,} | {format_time(scale)} | {format_time(floor)} | {floor / scale:.2f} |")


if __name__ == "__main__":
    main()
