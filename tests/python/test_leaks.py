"""A million calls of each entry point leave reference counts and resident memory flat.

A result that kept a reference to its argument, its type or a temporary, or a
native allocation that is never freed, grows by one count or block per call:
over a million calls that is far above the tolerance used here.
"""
import array
import gc
import operator
import resource
import sys

import numpy as np
import pytest

from conftest import is_sanitized
from facts import PYPY

pytestmark = pytest.mark.skipif(PYPY, reason="PyPy keeps no reference counts (no sys.getrefcount) and frees "
                                            "objects at its collector's pace, not at once")

CALLS = 1_000_000
WARM_UP = 10_000
# Resident growth allowed over a million calls: a leak of even one 16-byte
# block per call (32 MiB with the allocator's overhead) is far above it.
RSS_TOLERANCE = 4 * 2**20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


class Subjects:
    """The argument objects the calls share."""

    def __init__(self, vp):
        self.vd = vp.VectorDouble([1.5, -2.0, 3.25])
        self.vi = vp.VectorInt([7, -8])
        self.vu = vp.VectorULongInt([2**64 - 1])
        self.name = "World"
        self.scalar = 2.5
        self.items = [1.0, 2.0, 3.0]
        self.buffer = array.array("d", [1.0, 2.0])
        self.fraction = 1.5
        self.bad_items = [1, 2**40]
        self.iterator = iter(self.vd)
        self.ints = [1, 2]


# label -> (vp, subjects) -> (call, objects whose reference count must stay flat)
OPERATIONS = {
    "hello": lambda vp, s: (lambda: vp.hello(s.name), [s.name]),
    "hello bytes": lambda vp, s: (lambda: vp.hello(b"World"), []),
    "get_vantor_version": lambda vp, s: (vp.get_vantor_version, []),
    "multiply_by_scalar_double": lambda vp, s: (
        lambda: vp.multiply_by_scalar_double(s.vd, s.scalar), [s.vd, s.scalar, vp.VectorDouble]),
    "multiply_by_scalar_int": lambda vp, s: (lambda: vp.multiply_by_scalar_int(s.vi, 3), [s.vi, vp.VectorInt]),
    "multiply_by_scalar_size_t": lambda vp, s: (
        lambda: vp.multiply_by_scalar_size_t(s.vu, 2), [s.vu, vp.VectorULongInt]),
    "incompatible arguments": lambda vp, s: (
        lambda: call_refused(vp.multiply_by_scalar_double, s.items, s.scalar), [s.items, s.scalar]),
    "constructor from a list": lambda vp, s: (lambda: vp.VectorDouble(s.items), [s.items, vp.VectorDouble]),
    "constructor from a buffer": lambda vp, s: (lambda: vp.VectorDouble(s.buffer), [s.buffer, vp.VectorDouble]),
    "slice": lambda vp, s: (lambda: s.vd[::2], [s.vd, vp.VectorDouble]),
    "buffer export": lambda vp, s: (lambda: np.asarray(s.vd), [s.vd]),
    "item assignment": lambda vp, s: (lambda: s.vi.__setitem__(0, 7), [s.vi]),
    "value refused": lambda vp, s: (
        lambda: call_refused(s.vi.append, s.fraction), [s.vi, s.fraction, vp.ConversionError]),
    "item refused": lambda vp, s: (
        lambda: call_refused(vp.VectorInt, s.bad_items), [s.bad_items, vp.ConversionOverflowError]),
    "iterator reduced and resumed": lambda vp, s: (
        lambda: s.iterator.__setstate__(s.iterator.__reduce__()[2]), [s.iterator, s.vd]),
    "resizing slice assignment": lambda vp, s: (
        lambda: (s.vi.__setitem__(slice(1, 2), s.ints), s.vi.__setitem__(slice(1, 3), s.ints[:1])), [s.vi, s.ints]),
    "+, * and order": lambda vp, s: (lambda: (s.vd + s.vd, s.vd * 2, 2 * s.vd, s.vd < s.vd), [s.vd, vp.VectorDouble]),
    "unsupported + and *": lambda vp, s: (
        lambda: (call_refused(operator.add, s.vd, s.items), call_refused(operator.mul, s.vd, s.scalar)),
        [s.vd, s.items, s.scalar, NotImplemented]),
}


def call_refused(function, *args):
    try:
        function(*args)
    except TypeError:
        return
    raise AssertionError("the call was accepted")


@pytest.mark.parametrize("label", OPERATIONS)
def test_a_million_calls_leave_counts_and_memory_flat(vp, label):
    call, watched = OPERATIONS[label](vp, Subjects(vp))
    for _ in range(WARM_UP):
        call()
    gc.collect()
    counts = [sys.getrefcount(obj) for obj in watched]
    objects = len(gc.get_objects())
    rss = resident_bytes()

    for _ in range(CALLS):
        call()

    gc.collect()
    assert [sys.getrefcount(obj) for obj in watched] == counts
    assert len(gc.get_objects()) <= objects + 10
    if not is_sanitized(vp):  # AddressSanitizer keeps freed blocks in quarantine
        assert resident_bytes() - rss < RSS_TOLERANCE
