"""Runs the bench_block_sources executables found in a folder and prints,
per source of blocks and size, the time of one multiply into a new block
(median of the repetitions) and the resident memory the source still holds
once every block is freed.  Each source runs in a process of its own, so
that what one source keeps is not counted for another.

jemalloc runs twice: as configured by default, and told never to return
freed pages (oversize_threshold:0 puts large blocks in the ordinary arenas,
the decay times of -1 keep their pages), its nearest to keeping blocks."""
import json
import os
import re
import subprocess
import sys

from report import format_time

# (executable, benchmark filter, environment, label replacing the source's name)
RUNS = [
    ("bench_block_sources", "<KeptBlocks,", {}, None),
    ("bench_block_sources", "<FreshMappings,", {}, None),
    ("bench_block_sources", "<GlibcMalloc,", {}, None),
    ("bench_block_sources_jemalloc", "", {}, None),
    ("bench_block_sources_jemalloc", "",
     {"MALLOC_CONF": "oversize_threshold:0,dirty_decay_ms:-1,muzzy_decay_ms:-1"}, "jemalloc, never purging"),
    ("bench_block_sources_mimalloc", "", {}, None),
]
SOURCE_NAMES = {
    "KeptBlocks": "vantor allocator, kept blocks",
    "FreshMappings": "vantor allocator, every block unmapped",
    "GlibcMalloc": "glibc malloc",
    "Jemalloc": "jemalloc 5.3 (static)",
    "Mimalloc": "mimalloc 2.0 (shared)",
}


def run(binary, name_filter, extra_env):
    output = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_min_time=0.2",
         "--benchmark_enable_random_interleaving=true", f"--benchmark_filter={name_filter}"],
        capture_output=True, text=True, check=True, env={**os.environ, **extra_env},
    ).stdout
    times, kept = {}, {}
    for bench in json.loads(output)["benchmarks"]:
        match = re.match(r"BM_MultiplyIntoNewBlock<(\w+), (.+)>/(\d+)", bench["run_name"])
        source, element, size = match.groups()
        key = (source, element.replace("std::", ""), int(size))
        if bench.get("aggregate_name") == "median":
            assert bench["time_unit"] == "ns"
            times[key] = bench["real_time"]
        elif "aggregate_name" not in bench:
            kept[key] = max(kept.get(key, 0.0), bench["kept_MB"])
    return times, kept


def main():
    folder = sys.argv[1]
    print("| source of blocks | element | elements | multiply into a new block | kept after freeing |")
    print("|---|---|---:|---:|---:|")
    for binary, name_filter, extra_env, label in RUNS:
        path = os.path.join(folder, binary)
        if not os.path.exists(path):
            continue
        times, kept = run(path, name_filter, extra_env)
        for key in sorted(times, key=lambda k: (list(SOURCE_NAMES).index(k[0]), k[1], k[2])):
            source, element, size = key
            print(f"| {label or SOURCE_NAMES[source]} | {element} | {size:,} | {format_time(times[key])} "
                  f"| {kept[key]:.0f} MB |", flush=True)


if __name__ == "__main__":
    main()
