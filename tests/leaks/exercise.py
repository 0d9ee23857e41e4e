"""Imports vantor_pybind and calls every function and vector operation many times.

Run under valgrind by scripts/leak-check.py; any block the module allocates
and never frees then shows up as definitely lost, with the module in its stack.
Only the standard library besides the module, so that the report holds
nothing but the interpreter and the module.
"""
import array
import copy
import decimal
import pickle
import sys

import vantor_pybind as vp

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 2000


def refused(call, *args):
    try:
        call(*args)
    except (TypeError, ValueError, RuntimeError, IndexError, UnicodeDecodeError, BufferError, MemoryError):
        return
    raise AssertionError(f"{call} accepted {args!r}")


def huge_hint(item):
    class Hinted:
        def __iter__(self):
            return iter([item])

        def __length_hint__(self):
            return sys.maxsize

    return Hinted()


def raising_iter():
    class Raising:
        def __iter__(self):
            raise UnicodeError("no iterator")

    return Raising()


def one_round(i):
    assert vp.hello(f"name {i}") == f"Hello name {i}"
    assert vp.hello(b"bytes") == "Hello bytes"
    assert vp.get_vantor_version() == "Vantor 1.0.5"
    for cls, function, values, scalar, typecode in (
        (vp.VectorDouble, vp.multiply_by_scalar_double, [1.5, -2.0, 3.25], 2.0, "d"),
        (vp.VectorInt, vp.multiply_by_scalar_int, [7, -8, 2**31 - 1], 3, "i"),
        (vp.VectorULongInt, vp.multiply_by_scalar_size_t, [7, 0, 2**64 - 1], 5, "Q"),
    ):
        vec = cls(values)
        function(vec, scalar)
        function(cls(values * 3000), scalar)  # large enough to let go of the interpreter lock
        function(scalar=scalar, vec=cls())
        cls(vec)
        cls(iter(values))
        cls(array.array(typecode, values))
        memoryview(vec).tolist()
        vec[::2]
        vec[1:] = cls(values[:2])
        vec[0] = values[1]
        vec.append(values[0])
        vec.extend(cls(values))
        vec.extend(iter(values))
        vec.insert(0, values[2])
        vec.pop()
        vec.pop(0)
        vec.remove(values[1])
        vec.count(values[0])
        vec.index(values[0])
        vec.count(decimal.Decimal(1))  # compared through its float value
        values[0] in vec, "x" in vec
        vec.reverse()
        list(reversed(vec))
        vec += iter(values)
        vec[0:2] = values[:2]
        vec[1:1] = values  # list's resizing slice assignment
        vec[1:4] = []
        vec.insert(-100, values[2])
        vec + cls(values), vec * 2, 2 * vec, vec < cls(values), vec >= cls(values)
        vec *= 2
        vec *= 0
        vec.extend(values)
        cls(huge_hint(values[0]))  # a hint is only a hint
        vec.__sizeof__()
        del vec[::3]
        del vec[0]
        repr(vec)
        list(vec)
        vec == cls(values)
        for item in vec:
            vec.__contains__(item)
        vec.__init__(values)
        vec.__init__(x for x in values)
        copy.copy(vec)
        copy.deepcopy(vec)
        for protocol in (2, 4):
            pickle.loads(pickle.dumps(vec, protocol=protocol))
        buffers = []
        pickle.loads(pickle.dumps(vec, protocol=5, buffer_callback=buffers.append), buffers=buffers)
        del buffers
        vec.clear()
        # Refused calls allocate and release their error texts and temporaries.
        refused(function, values, scalar)
        refused(function, vec, "x")
        refused(cls, [values[0], "x"])
        refused(cls, array.array("b", [1]))
        refused(cls, raising_iter())
        refused(cls(values).extend, [values[0], "x"])
        refused(cls(values).__setitem__, slice(None, None, 2), cls())
        refused(lambda: cls(values) + list(values))
        refused(lambda: cls(values) * 2**62)
        refused(cls(values).__getitem__, 10)
        refused(cls(values).__setstate__, ("?", "little", 0, b""))
        refused(cls(values).__setstate__, (cls(values).__reduce_ex__(4)[2][0], "little", 2, b"x"))
        refused(cls().pop)
        refused(lambda: cls().append(x="x"))
        refused(cls().append, 2**1100)  # ConversionOverflowError, in place of pybind11's TypeError
        refused(cls(values).insert, 0, "x")
        refused(cls(values).__setitem__, 0, None)
        refused(function, list(values), 2**70)  # pybind11's message with the wrap and range hints
        iterator = iter(cls(values))
        next(iterator)
        copy.copy(iterator)
        pickle.loads(pickle.dumps(reversed(cls(values))))
        iterator.__setstate__(-1)
        refused(iterator.__setstate__, "x")
        list(iterator)
        pickle.loads(pickle.dumps(iterator))  # exhausted
        refused(cls().index, values[0])
        refused(cls().remove, "x")
        with memoryview(vec) as view:
            refused(vec.append, values[0])
            refused(vec.extend, cls(values))
            refused(vec.__setitem__, slice(0, 0), values)
        full = cls(values)
        with memoryview(full):
            refused(full.__imul__, 2)
        with memoryview(array.array(typecode, values))[::-1] as reversed_items:
            cls(reversed_items)
    refused(vp.hello, b"\xff")
    refused(vp.hello, 5)


for i in range(ROUNDS):
    one_round(i)
print(f"{ROUNDS} rounds done")
