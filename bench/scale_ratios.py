"""Runs bench_scale and prints, per element type, size and thread count,
scale_vector's time beside the floor's (STREAM's scale into an output
already touched) at the same thread count and at every core, and the speed
ratios floor / scale_vector (1.0: at the floor; below: slower).

The repetitions of all benchmarks are interleaved in random order, so that
both kernels share the machine's drift; each figure is the median.
`--filter REGEX` passes a benchmark filter on (for example 'double')."""
import argparse
import json
import re
import subprocess

from report import format_time


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("binary")
    parser.add_argument("--filter", default="")
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()
    command = [args.binary, "--benchmark_format=json", f"--benchmark_repetitions={args.repetitions}",
               "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2",
               "--benchmark_report_aggregates_only=true"]
    if args.filter:
        command.append(f"--benchmark_filter={args.filter}")
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    times = {}
    for bench in json.loads(output)["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        match = re.match(r"BM_(ScaleVector|StreamScale)<(.+)>/(\d+)/(\d+)", bench["run_name"])
        kernel, element, size, threads = match.groups()
        assert bench["time_unit"] == "ns"
        times[(element.replace("std::", ""), int(size), int(threads), kernel)] = bench["real_time"]
    rows = sorted({(e, s, t) for e, s, t, _ in times})
    all_cores = {(e, s): max(t for e2, s2, t in rows if (e2, s2) == (e, s)) for e, s, _ in rows}
    print("| element | elements | threads | scale_vector | floor, same threads | floor / scale_vector "
          "| all-core floor | all-core floor / scale_vector |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for element, size, threads in rows:
        scale = times[(element, size, threads, "ScaleVector")]
        floor = times[(element, size, threads, "StreamScale")]
        best = times[(element, size, all_cores[(element, size)], "StreamScale")]
        print(f"| {element} | {size:,} | {threads} | {format_time(scale)} | {format_time(floor)} "
              f"| {floor / scale:.2f} | {format_time(best)} | {best / scale:.2f} |")


if __name__ == "__main__":
    main()
