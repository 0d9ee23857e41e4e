"""Per-element operations on a VectorDouble against list and array.array('d').

Each operation runs a Python loop over N items (or one bulk call) on the
three containers, interleaved in one process; each figure is the minimum
over the repeats.  Prints a Markdown table: milliseconds per N items and
the vector's ratio to array.array (below 1.00 the vector is faster).
"""
import argparse
import array
import gc
import time

import vantor_pybind as vp

N = 1_000_000

# (name, setup of the container `v` from a list `items`, statement run once)
OPERATIONS = [
    ("append", "v = make([])", "for x in items:\n    append(x)"),
    ("v[i]", "v = make(items)", "for i in indices:\n    v[i]"),
    ("v[i] = x", "v = make(items)", "for i in indices:\n    v[i] = 1.5"),
    ("len(v)", "v = make(items)", "for i in indices:\n    len(v)"),
    ("iteration", "v = make(items)", "for x in v:\n    pass"),
    ("reversed(v)", "v = make(items)", "for x in reversed(v):\n    pass"),
    ("x in v, x absent", "v = make(items)", "-1.0 in v"),
    ("insert(0, x), 10,000 items", "v = make([])", "for i in range(10_000):\n    v.insert(0, 1.5)"),
    ("insert(len, x)", "v = make([])", "for i in indices:\n    v.insert(i, 1.5)"),
    ("pop()", "v = make(items)", "for i in indices:\n    v.pop()"),
    ("extend(list)", "v = make([])", "v.extend(items)"),
    ("make from list", "v = None", "make(items)"),
    ("list(v)", "v = make(items)", "list(v)"),
    ("v[1:-1]", "v = make(items)", "v[1:-1]"),
    ("v[::2]", "v = make(items)", "v[::2]"),
]

CONTAINERS = {
    "VectorDouble": vp.VectorDouble,
    "list": list,
    "array.array": lambda items: array.array("d", items),
}


def run_once(make, setup, statement):
    items = [float(i) for i in range(N)]
    scope = {"make": make, "items": items, "indices": range(N)}
    exec(setup, scope)
    if "v" in scope and scope["v"] is not None:
        scope["append"] = scope["v"].append
    code = compile(statement, "<bench>", "exec")
    gc.disable()
    try:
        start = time.perf_counter_ns()
        exec(code, scope)
        return time.perf_counter_ns() - start
    finally:
        gc.enable()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print(f"| operation ({N:,} items) | " + " | ".join(CONTAINERS) + " | vector / array |")
    print("|---|" + "---:|" * (len(CONTAINERS) + 1))
    for name, setup, statement in OPERATIONS:
        best = {container: float("inf") for container in CONTAINERS}
        for _ in range(args.repeats):
            for container, make in CONTAINERS.items():
                best[container] = min(best[container], run_once(make, setup, statement))
        cells = " | ".join(f"{best[c] / 1e6:.1f} ms" for c in CONTAINERS)
        print(f"| {name} | {cells} | {best['VectorDouble'] / best['array.array']:.2f} |")


if __name__ == "__main__":
    main()
