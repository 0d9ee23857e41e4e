"""Fuzz harness: the five functions.

The three multiplies with vectors of every size class (a few elements,
just below and above 64 KiB of elements, where the multiply lets go of the
interpreter lock and pins the vector's length; the worker threads start at
8 MiB, which stays out to keep executions fast) and with scalars that are
plain, out of range, of another type, NumPy scalars, or hostile (their
__index__ or __float__ resizes the vector, across the 64 KiB line too,
takes or releases an export, or raises); by position or by keyword, the
vector possibly exported meanwhile.  The oracle: a result is a new vector
of the class whose items are the products, as the element type wraps
them, of the items the vector holds after the call (a scalar's action runs
before the multiply); an error leaves the vector as it was unless an
action changed it; afterwards the vector resizes again once no export of
the caller's lives.  hello and get_vantor_version with fuzzed names and
arguments: a greeting, or an error.
"""
import sys

import atheris
import numpy as np

import fuzz_ops as ops
from fuzz_ops import ACTIONS, Hostile, Outcome, World

import vantor_pybind as vp

MULTIPLY = {"d": vp.multiply_by_scalar_double, "i": vp.multiply_by_scalar_int, "Q": vp.multiply_by_scalar_size_t}
DTYPES = {"d": np.float64, "i": np.int32, "Q": np.uint64}
ITEMSIZE = {"d": 8, "i": 4, "Q": 8}
RELEASE_LOCK_BYTES = 64 << 10


def size_for(d, kind):
    line = RELEASE_LOCK_BYTES // ITEMSIZE[kind.format]
    return d.pick([0, 1, 2, 3, 5, 17, 100, line - 1, line, line + 1, 3 * line])


def make_vector(d, kind, size):
    start = d.any_int() if kind.format != "d" else d.pick(ops.INTERESTING_FLOATS)
    if kind.format == "d":
        items = np.full(size, start, dtype=np.float64) + np.arange(size)
    else:
        # Wrapped into the element type: every value of it is fair.
        base = np.arange(size, dtype=np.uint64) + np.uint64(start % 2**64)
        items = base.astype(DTYPES[kind.format])
    return kind.cls(items)


def raw(vec):
    """The vector's elements as bytes: a quick snapshot of a long vector."""
    with memoryview(vec) as view:
        return view.tobytes()


def product(kind, x, s):
    if kind.format == "d":
        return x * s
    if kind.format == "i":
        return (x * s + 2**31) % 2**32 - 2**31
    return (x * s) % 2**64


def scalar_as_taken(kind, scalar):
    """The scalar a multiply takes, or None when it refuses it."""
    value = scalar.value if isinstance(scalar, Hostile) else scalar
    if isinstance(scalar, Hostile) and scalar.answer != "value":
        return None
    if isinstance(value, np.generic):
        value = value.item()
    if kind.format == "d":
        if isinstance(value, (int, float)):
            try:
                return float(value)
            except OverflowError:
                return None
        return None
    if isinstance(value, float):
        if not isinstance(scalar, Hostile):
            return None  # a float is no int
        value = int(value)  # the hostile argument's __index__ truncates it
    if isinstance(value, int) and kind.low <= value <= kind.high:
        return int(value)
    return None


def multiply(d, kind):
    vec = make_vector(d, kind, size_for(d, kind))
    world = World(kind, vec)
    how = d.number(0, 4)
    if how == 0:
        scalar = Hostile(world, d.pick(ACTIONS), d.pick(["value", "value", "raise", "wrong"]),
                         d.element(kind) if d.flag() else d.any_int())
    elif how == 1:
        scalar = d.pick([np.float64(2.5), np.int32(-3), np.uint64(7), np.int64(2**40), np.float32(0.5), np.bool_(True)])
    else:
        scalar = d.element(kind)
    if d.number(0, 3) == 0:
        world.act("export")
    function = MULTIPLY[kind.format] if d.number(0, 7) else MULTIPLY[d.kind().format]
    by_keyword = d.number(0, 3) == 0
    before = raw(vec)
    outcome = Outcome(lambda: function(vec=vec, scalar=scalar) if by_keyword else function(vec, scalar))
    after = ops.check_readable(vec, kind)
    if outcome.raised:
        if world.changes == 0:
            assert raw(vec) == before, (outcome, len(before), len(after))
    else:
        result = outcome.result
        assert function is MULTIPLY[kind.format] and type(result) is kind.cls, (function, type(result))
        assert result is not vec and len(result) == len(after), (len(result), len(after))
        taken = scalar_as_taken(kind, scalar)
        if taken is not None and not isinstance(scalar, np.generic):
            if len(after) > 64:  # the ends and a few in between
                picks = sorted({0, 1, len(after) // 2, len(after) - 2, len(after) - 1})
            else:
                picks = range(len(after))
            for i in picks:
                expected, got = product(kind, after[i], taken), result[i]
                assert got == expected or (got != got and expected != expected), (i, after[i], taken, got, expected)
    # No pin outlives the call: with the caller's exports released, the vector resizes.
    world.act("release")
    vec.append(1)
    vec.pop()


def hello(d):
    how = d.number(0, 3)
    if how == 0:
        name = d.fdp.ConsumeUnicode(d.number(0, 40))
    elif how == 1:
        name = d.fdp.ConsumeBytes(d.number(0, 40))
    elif how == 2:
        name = d.pick(["", "World", "\udcff", "é" * 1000, "\0", b"\xff", None, 3, ["x"]])
    else:
        name = "x" * d.number(0, 100000)
    outcome = Outcome(lambda: vp.hello(name))
    if outcome.raised:
        assert isinstance(outcome.error, (TypeError, UnicodeError)), outcome
        return
    assert isinstance(outcome.result, str) and outcome.result.startswith("Hello "), outcome
    if isinstance(name, str):
        assert outcome.result == "Hello " + name


def version(d):
    arguments = [d.element(ops.KINDS[0]) for _ in range(d.number(0, 1) * d.number(0, 2))]
    outcome = Outcome(lambda: vp.get_vantor_version(*arguments))
    assert (outcome.raised and isinstance(outcome.error, TypeError)) == bool(arguments), outcome
    assert outcome.raised or outcome.result.startswith("Vantor "), outcome


def TestOneInput(data):
    d = ops.Decoder(data)
    for _ in range(d.number(1, 4)):
        if not d.more():
            break
        which = d.number(0, 7)
        if which == 0:
            hello(d)
        elif which == 1:
            version(d)
        else:
            multiply(d, d.kind())


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
