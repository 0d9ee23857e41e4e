"""Timing and formatting shared by the benchmark scripts."""
import gc
import platform
import time

PYPY = platform.python_implementation() == "PyPy"


def format_time(ns):
    """A duration in nanoseconds, to three significant digits in a fitting unit."""
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def time_per_call(call, number):
    """The mean time of `number` calls of `call`, in nanoseconds."""
    start = time.perf_counter_ns()
    for _ in range(number):
        call()
    return (time.perf_counter_ns() - start) / number


def best_interleaved(calls, number, repeats):
    """For each of `calls` (a dict), the least mean time over `repeats`
    samples of `number` calls, the calls taking turns so that they share the
    machine's drift; the garbage collector stays off meanwhile, but on PyPy,
    where only its collector frees what the calls make (objects handed to
    the C API, their results among them), so that memory would only grow."""
    best = dict.fromkeys(calls, float("inf"))
    if not PYPY:
        gc.disable()
    try:
        for _ in range(repeats):
            for label, call in calls.items():
                best[label] = min(best[label], time_per_call(call, number))
    finally:
        gc.enable()
    return best
