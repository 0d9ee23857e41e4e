"""Formatting shared by the benchmark scripts."""


def format_time(ns):
    """A duration in nanoseconds, to three significant digits in a fitting unit."""
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"
