"""Bad input at every entry point: the documented exception, never a crash.

One table covers the five functions, the vector constructors, indexing,
slicing, item assignment and deletion, the list methods and the buffer
constructor.  A call on a vector starts from a fresh vector holding the
type's sample values, and the vector must still hold exactly them after
the error: bad input loses nothing.

Inputs too large to allocate are refused with MemoryError; those cases run
in a child process whose address space is capped, so that the refusal does
not depend on the machine's memory or overcommit policy.
"""
import array
import ctypes
import inspect
import operator
import subprocess
import sys
from typing import Callable, NamedTuple, Optional

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

from facts import EMULATOR, PYPY

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT64_MAX = 2**64 - 1

SAMPLES = {
    "VectorDouble": [1.5, -2.0, 3.25],
    "VectorInt": [7, -8, INT32_MAX],
    "VectorULongInt": [7, 0, UINT64_MAX],
}
# An int that is not a value of the element type.
OUT_OF_RANGE = {"VectorDouble": 2**1024, "VectorInt": INT32_MAX + 1, "VectorULongInt": -1}
DTYPES = {"VectorDouble": np.float64, "VectorInt": np.int32, "VectorULongInt": np.uint64}
MULTIPLY = {
    "multiply_by_scalar_double": "VectorDouble",
    "multiply_by_scalar_int": "VectorInt",
    "multiply_by_scalar_size_t": "VectorULongInt",
}

INCOMPATIBLE = r"^{}\(\): incompatible (function|constructor) arguments\."
# An item or value that no element can hold: ConversionError (a RuntimeError
# and a TypeError), saying where it came from, what it is and what the
# vector holds.
CAST_FAILURE = r"^item \d+ of the iterable: [\s\S]+ \(\w+\) cannot be stored in a Vector\w+: it holds "
VALUE_REFUSED = r"^the value given to Vector\w+\.{}\(\): [\s\S]+ \(\w+\) cannot be stored in a Vector\w+: it holds "
NOT_1D = r"^Only valid 1D buffers can be copied to a vector$"
FORMAT_MISMATCH = r"^Format mismatch \(Python: "
TOO_LARGE_INDEX = r"^cannot fit 'int' into an index-sized integer$"
NOT_IN_VECTOR = r"^vector\.{}\(x\): x not in vector$"
# What a vector says it holds, at the end of the message refusing a value.
RANGE_NOTE = {
    "VectorDouble": r"floats from -1\.7976931348623157e\+308 to 1\.7976931348623157e\+308$",
    "VectorInt": r"integers from -2147483648 to 2147483647$",
    "VectorULongInt": r"integers from 0 to 18446744073709551615$",
}


class Case(NamedTuple):
    label: str
    vector: Optional[str]  # the type of the fresh vector the call gets, if any
    call: Callable  # (vp, vec) -> anything
    error: type
    match: Optional[str] = None


class RaisingIter:
    """An iterable whose __iter__ raises `error`."""

    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


def failing_generator(item):
    yield item
    raise ValueError("generator failed")


def function_cases():
    cases = [
        Case("hello int", None, lambda vp, v: vp.hello(5), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello None", None, lambda vp, v: vp.hello(None), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello list", None, lambda vp, v: vp.hello(["a"]), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello lone surrogate", None, lambda vp, v: vp.hello("\ud800"), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello missing", None, lambda vp, v: vp.hello(), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello too many", None, lambda vp, v: vp.hello("a", "b"), TypeError, INCOMPATIBLE.format("hello")),
        Case("hello unexpected keyword", None, lambda vp, v: vp.hello(nom="a"), TypeError,
             INCOMPATIBLE.format("hello")),
        # The result "Hello \xff" is not UTF-8: the decoding error reaches the caller.
        Case("hello non-UTF-8 bytes", None, lambda vp, v: vp.hello(b"\xff"), UnicodeDecodeError),
        Case("version with argument", None, lambda vp, v: vp.get_vantor_version(1), TypeError,
             INCOMPATIBLE.format("get_vantor_version")),
        Case("version with keyword", None, lambda vp, v: vp.get_vantor_version(x=1), TypeError,
             INCOMPATIBLE.format("get_vantor_version")),
        Case("double huge int scalar", "VectorDouble", lambda vp, v: vp.multiply_by_scalar_double(v, 2**1024),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_double")),
        Case("double text scalar", "VectorDouble", lambda vp, v: vp.multiply_by_scalar_double(v, "2"),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_double")),
        Case("int float scalar", "VectorInt", lambda vp, v: vp.multiply_by_scalar_int(v, 2.0),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_int")),
        Case("int above range", "VectorInt", lambda vp, v: vp.multiply_by_scalar_int(v, INT32_MAX + 1),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_int")),
        Case("int below range", "VectorInt", lambda vp, v: vp.multiply_by_scalar_int(v, INT32_MIN - 1),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_int")),
        Case("size_t negative", "VectorULongInt", lambda vp, v: vp.multiply_by_scalar_size_t(v, -1),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_size_t")),
        Case("size_t above range", "VectorULongInt", lambda vp, v: vp.multiply_by_scalar_size_t(v, 2**64),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_size_t")),
        Case("size_t float scalar", "VectorULongInt", lambda vp, v: vp.multiply_by_scalar_size_t(v, 1.0),
             TypeError, INCOMPATIBLE.format("multiply_by_scalar_size_t")),
    ]
    for function, own in MULTIPLY.items():
        others = [name for name in MULTIPLY.values() if name != own]
        error = INCOMPATIBLE.format(function)

        def calling(*args, f=function, **kwargs):
            return lambda vp, v: getattr(vp, f)(*[a(vp, v) if callable(a) else a for a in args], **kwargs)

        own_vec = lambda vp, v: v  # noqa: E731
        cases += [
            Case(f"{function} list", own, calling([1, 2], 2), TypeError, error),
            Case(f"{function} tuple", own, calling((1, 2), 2), TypeError, error),
            Case(f"{function} numpy array", own, calling(np.arange(3), 2), TypeError, error),
            Case(f"{function} None vec", own, calling(None, 2), TypeError, error),
            Case(f"{function} {others[0]}", own, calling(lambda vp, v, o=others[0]: getattr(vp, o)(), 2),
                 TypeError, error),
            Case(f"{function} {others[1]}", own, calling(lambda vp, v, o=others[1]: getattr(vp, o)(), 2),
                 TypeError, error),
            Case(f"{function} missing scalar", own, calling(own_vec), TypeError, error),
            Case(f"{function} missing all", own, calling(), TypeError, error),
            Case(f"{function} unexpected keyword", own, calling(own_vec, 2, extra=1), TypeError, error),
            Case(f"{function} None scalar", own, calling(own_vec, None), TypeError, error),
        ]
    return cases


def constructor_cases():
    cases = []
    for name, dtype in DTYPES.items():
        make = lambda vp, name=name: getattr(vp, name)  # noqa: E731
        bad = OUT_OF_RANGE[name]
        other_dtype = np.float32 if dtype is np.float64 else np.float64
        init = INCOMPATIBLE.format("__init__")
        cases += [
            Case(f"{name}(int)", None, lambda vp, v, m=make: m(vp)(5), TypeError, init),
            Case(f"{name}(None)", None, lambda vp, v, m=make: m(vp)(None), TypeError, init),
            Case(f"{name}(two arguments)", None, lambda vp, v, m=make: m(vp)([1], [2]), TypeError, init),
            Case(f"{name}(keyword)", None, lambda vp, v, m=make: m(vp)(x=[1]), TypeError, init),
            Case(f"{name}(str)", None, lambda vp, v, m=make: m(vp)("12"), RuntimeError, CAST_FAILURE),
            Case(f"{name}(item of another type)", None, lambda vp, v, m=make: m(vp)([1, "x"]), RuntimeError,
                 CAST_FAILURE),
            Case(f"{name}(item out of range)", None, lambda vp, v, m=make, b=bad: m(vp)([b]), RuntimeError,
                 CAST_FAILURE + RANGE_NOTE[name]),
            Case(f"{name}(item out of range) is an OverflowError", None, lambda vp, v, m=make, b=bad: m(vp)([b]),
                 OverflowError, CAST_FAILURE + RANGE_NOTE[name]),
            Case(f"{name}(None item)", None, lambda vp, v, m=make: m(vp)([None]), RuntimeError, CAST_FAILURE),
            Case(f"{name}(failing generator)", None,
                 lambda vp, v, m=make, s=SAMPLES[name][0]: m(vp)(failing_generator(s)), ValueError,
                 "^generator failed$"),
            # What an iterable's __iter__ raises comes out as it is, as from a list.
            Case(f"{name}(iterable whose __iter__ raises)", None,
                 lambda vp, v, m=make: m(vp)(RaisingIter(UnicodeError("no iterator"))), UnicodeError,
                 "^no iterator$"),
            Case(f"{name}(2-D buffer)", None, lambda vp, v, m=make, d=dtype: m(vp)(np.zeros((2, 2), dtype=d)),
                 TypeError, NOT_1D),
            Case(f"{name}(0-D buffer)", None, lambda vp, v, m=make, d=dtype: m(vp)(np.zeros((), dtype=d)),
                 TypeError, NOT_1D),
            # The format is checked before the item size and the strides.
            Case(f"{name}(bytes)", None, lambda vp, v, m=make: m(vp)(b"12345678"), TypeError,
                 FORMAT_MISMATCH + r"B C\+\+: "),
            Case(f"{name}(buffer of another element type)", None,
                 lambda vp, v, m=make, d=other_dtype: m(vp)(np.zeros(2, dtype=d)), TypeError,
                 f"{NOT_1D}|{FORMAT_MISMATCH}"),
            # A field of a packed record, whose stride is no multiple of the
            # item size: numpy names its format "=d" (or "=i", "=Q").
            Case(f"{name}(field of a packed record)", None,
                 lambda vp, v, m=make, d=dtype: m(vp)(np.zeros(3, dtype=[("a", d), ("b", "u1")])["a"]),
                 TypeError, FORMAT_MISMATCH + r"="),
            Case(f"{name}(opaque items of the right size)", None,
                 lambda vp, v, m=make, d=dtype: m(vp)(np.zeros(2, dtype=f"V{np.dtype(d).itemsize}")),
                 TypeError, FORMAT_MISMATCH),
            Case(f"{name}(byte-swapped buffer)", None,
                 lambda vp, v, m=make, d=dtype: m(vp)(np.zeros(2, dtype=np.dtype(d).newbyteorder())),
                 TypeError, FORMAT_MISMATCH),
        ]
    cases += [
        Case("VectorInt(fraction item)", None, lambda vp, v: vp.VectorInt([1.5]), RuntimeError, CAST_FAILURE),
        Case("VectorULongInt(fraction item)", None, lambda vp, v: vp.VectorULongInt([1.5]), RuntimeError,
             CAST_FAILURE),
        Case("VectorDouble(int64 array)", None, lambda vp, v: vp.VectorDouble(np.zeros(2, dtype=np.int64)),
             TypeError, FORMAT_MISMATCH),
        Case("VectorDouble(ctypes array, format <d)", None,
             lambda vp, v: vp.VectorDouble((ctypes.c_double * 2)()), TypeError, FORMAT_MISMATCH),
        Case("VectorInt(int64 array)", None, lambda vp, v: vp.VectorInt(np.zeros(2, dtype=np.int64)),
             TypeError, FORMAT_MISMATCH),
        Case("VectorInt(uint32 array)", None, lambda vp, v: vp.VectorInt(np.zeros(2, dtype=np.uint32)),
             TypeError, FORMAT_MISMATCH),
        Case("VectorULongInt(int64 array)", None, lambda vp, v: vp.VectorULongInt(np.zeros(2, dtype=np.int64)),
             TypeError, FORMAT_MISMATCH),
    ]
    return cases


def set_item(vec, key, value):
    vec[key] = value


def del_item(vec, key):
    del vec[key]


def while_exported(vec, call):
    with memoryview(vec):
        call()


def sequence_cases():
    cases = []
    for name in DTYPES:
        sample, bad = SAMPLES[name][0], OUT_OF_RANGE[name]
        other = "VectorInt" if name != "VectorInt" else "VectorDouble"
        cases += [
            Case(f"{name}[str]", name, lambda vp, v: v["a"], TypeError, INCOMPATIBLE.format("__getitem__")),
            Case(f"{name}[float]", name, lambda vp, v: v[1.5], TypeError, INCOMPATIBLE.format("__getitem__")),
            # An int too large for an index is an IndexError, as for a list.
            Case(f"{name}[2**100]", name, lambda vp, v: v[2**100], IndexError, TOO_LARGE_INDEX),
            Case(f"del {name}[-2**100]", name, lambda vp, v: v.__delitem__(-(2**100)), IndexError, TOO_LARGE_INDEX),
            Case(f"{name}[len]", name, lambda vp, v: v[3], IndexError),
            Case(f"{name}[-len-1]", name, lambda vp, v: v[-4], IndexError),
            Case(f"{name}[::0]", name, lambda vp, v: v[::0], ValueError, "^slice step cannot be zero$"),
            Case(f"{name}[0] = str", name, lambda vp, v: set_item(v, 0, "x"), TypeError,
                 VALUE_REFUSED.format("__setitem__") + RANGE_NOTE[name]),
            Case(f"{name}[0] = None", name, lambda vp, v: set_item(v, 0, None), TypeError,
                 VALUE_REFUSED.format("__setitem__")),
            Case(f"{name}[0] = out of range", name, lambda vp, v, b=bad: set_item(v, 0, b), OverflowError,
                 VALUE_REFUSED.format("__setitem__") + RANGE_NOTE[name]),
            Case(f"{name}[len] = item", name, lambda vp, v, s=sample: set_item(v, 3, s), IndexError),
            Case(f"{name}[2**100] = item", name, lambda vp, v, s=sample: set_item(v, 2**100, s), IndexError,
                 TOO_LARGE_INDEX),
            # An extended slice takes as many items as it selects, as a list's does.
            Case(f"{name}[::2] = vector of another length", name,
                 lambda vp, v, n=name: set_item(v, slice(None, None, 2), getattr(vp, n)(SAMPLES[n][:1])),
                 ValueError, "^attempt to assign sequence of size 1 to extended slice of size 2$"),
            Case(f"{name}[::-1] = longer generator", name,
                 lambda vp, v, s=sample: set_item(v, slice(None, None, -1), (s for _ in range(4))), ValueError,
                 "^attempt to assign sequence of size 4 to extended slice of size 3$"),
            Case(f"{name}[0:3:1] = [] while exported", name,
                 lambda vp, v: while_exported(v, lambda: set_item(v, slice(0, 3, 1), [])), BufferError),
            Case(f"{name}[1:1] = [item] while exported", name,
                 lambda vp, v, s=sample: while_exported(v, lambda: set_item(v, slice(1, 1), [s])), BufferError),
            Case(f"{name}[0:1] = longer generator while exported", name,
                 lambda vp, v, s=sample: while_exported(v, lambda: set_item(v, slice(0, 1), (s for _ in range(2)))),
                 BufferError),
            Case(f"{name}[0:2] = iterable whose __iter__ raises", name,
                 lambda vp, v: set_item(v, slice(0, 2), RaisingIter(UnicodeError("no iterator"))), UnicodeError,
                 "^no iterator$"),
            Case(f"{name}[0:2] = list with a bad item", name, lambda vp, v, s=sample: set_item(v, slice(0, 2), [s, "x"]),
                 RuntimeError, CAST_FAILURE),
            Case(f"{name}[0:1] = int", name, lambda vp, v: set_item(v, slice(0, 1), 5), TypeError,
                 INCOMPATIBLE.format("__setitem__")),
            Case(f"{name}[::0] = vector", name, lambda vp, v, n=name: set_item(v, slice(None, None, 0),
                                                                              getattr(vp, n)()),
                 ValueError, "^slice step cannot be zero$"),
            Case(f"del {name}[len]", name, lambda vp, v: del_item(v, 3), IndexError),
            Case(f"del {name}[str]", name, lambda vp, v: del_item(v, "a"), TypeError,
                 INCOMPATIBLE.format("__delitem__")),
            Case(f"del {name}[::0]", name, lambda vp, v: del_item(v, slice(None, None, 0)), ValueError,
                 "^slice step cannot be zero$"),
            Case(f"{name}.append(str)", name, lambda vp, v: v.append("x"), TypeError, VALUE_REFUSED.format("append")),
            Case(f"{name}.append(out of range)", name, lambda vp, v, b=bad: v.append(b), OverflowError,
                 VALUE_REFUSED.format("append") + RANGE_NOTE[name]),
            Case(f"{name}.insert(str, item)", name, lambda vp, v, s=sample: v.insert("a", s), TypeError,
                 INCOMPATIBLE.format("insert")),
            Case(f"{name}.insert while exported", name,
                 lambda vp, v, s=sample: while_exported(v, lambda: v.insert(100, s)), BufferError),
            Case(f"{name}.insert(0, out of range)", name, lambda vp, v, b=bad: v.insert(0, b), OverflowError,
                 VALUE_REFUSED.format("insert") + RANGE_NOTE[name]),
            Case(f"{name}.pop(len)", name, lambda vp, v: v.pop(3), IndexError),
            Case(f"{name}.pop(str)", name, lambda vp, v: v.pop("a"), TypeError, INCOMPATIBLE.format("pop")),
            Case(f"empty {name}.pop()", None, lambda vp, v, n=name: getattr(vp, n)().pop(), IndexError),
            Case(f"{name}.remove(absent)", name, lambda vp, v: v.remove(1), ValueError),
            # A value of another type is absent, as from a list.
            Case(f"{name}.remove(str)", name, lambda vp, v: v.remove("x"), ValueError, NOT_IN_VECTOR.format("remove")),
            Case(f"{name}.index(str)", name, lambda vp, v: v.index("x"), ValueError, NOT_IN_VECTOR.format("index")),
            Case(f"{name}.index(present, past it)", name, lambda vp, v, s=sample: v.index(s, 1), ValueError,
                 NOT_IN_VECTOR.format("index")),
            Case(f"{name}.index(present, bad start)", name, lambda vp, v, s=sample: v.index(s, "a"), TypeError,
                 INCOMPATIBLE.format("index")),
            Case(f"{name}.count()", name, lambda vp, v: v.count(), TypeError, INCOMPATIBLE.format("count")),
            Case(f"{name} += int", name, lambda vp, v: v.__iadd__(5), TypeError, INCOMPATIBLE.format("__iadd__")),
            Case(f"{name} += list with a bad item", name, lambda vp, v, s=sample: v.__iadd__([s, "x"]), RuntimeError,
                 CAST_FAILURE),
            Case(f"{name}.extend(int)", name, lambda vp, v: v.extend(5), TypeError, INCOMPATIBLE.format("extend")),
            # A bad item takes back the items appended before it.
            Case(f"{name}.extend(list with a bad item)", name, lambda vp, v, s=sample: v.extend([s, s, "x"]),
                 RuntimeError, CAST_FAILURE),
            Case(f"{name}.extend(iterable whose __iter__ raises)", name,
                 lambda vp, v: v.extend(RaisingIter(UnicodeError("no iterator"))), UnicodeError, "^no iterator$"),
            Case(f"{name} += iterable whose __iter__ raises", name,
                 lambda vp, v: v.__iadd__(RaisingIter(LookupError("no iterator"))), LookupError, "^no iterator$"),
            Case(f"{name}.append while exported", name, lambda vp, v, s=sample: while_exported(v, lambda: v.append(s)),
                 BufferError),
            Case(f"{name}.extend while exported", name,
                 lambda vp, v, n=name: while_exported(v, lambda: v.extend(getattr(vp, n)(SAMPLES[n]))), BufferError),
            Case(f"{name}.pop while exported", name, lambda vp, v: while_exported(v, v.pop), BufferError),
            # +, * and the order are a list's: against a vector of the class,
            # and a count; anything else is not supported.
            Case(f"{name} < list", name, lambda vp, v: v < list(v), TypeError, "^'<' not supported between"),
            Case(f"{name} >= {other}", name, lambda vp, v, o=other: v >= getattr(vp, o)(), TypeError,
                 "^'>=' not supported between"),
            Case(f"{name} + list", name, lambda vp, v: v + list(v), TypeError,
                 rf'^can only concatenate {name} \(not "list"\) to {name}$'),
            Case(f"{name} + {other}", name, lambda vp, v, o=other: v + getattr(vp, o)(), TypeError,
                 rf'^can only concatenate {name} \(not "(vantor_pybind\.)?{other}"\) to {name}$'),
            Case(f"list + {name}", name, lambda vp, v: [] + v, TypeError),
            Case(f"{name} * float", name, lambda vp, v: v * 2.0, TypeError,
                 "^can't multiply sequence by non-int of type 'float'$"),
            Case(f"{name} * {name}", name, lambda vp, v: v * v, TypeError,
                 f"^can't multiply sequence by non-int of type '(vantor_pybind.)?{name}'$"),
            Case(f"{name} *= str", name, lambda vp, v: operator.imul(v, "2"), TypeError,
                 "^can't multiply sequence by non-int of type 'str'$"),
            # Called as methods, as list's are: a TypeError, not NotImplemented.
            Case(f"{name}.__add__(list)", name, lambda vp, v: v.__add__(list(v)), TypeError,
                 rf'^can only concatenate {name} \(not "list"\) to {name}$'),
            Case(f"{name}.__mul__(str)", name, lambda vp, v: v.__mul__("2"), TypeError,
                 "^can't multiply sequence by non-int of type 'str'$"),
            Case(f"{name}.__rmul__(float)", name, lambda vp, v: v.__rmul__(2.0), TypeError,
                 "^can't multiply sequence by non-int of type 'float'$"),
            Case(f"{name}.__imul__(str)", name, lambda vp, v: v.__imul__("2"), TypeError,
                 "^can't multiply sequence by non-int of type 'str'$"),
            # More items than a vector can hold: refused before any allocation.
            Case(f"{name} * sys.maxsize", name, lambda vp, v: v * sys.maxsize, MemoryError),
            Case(f"2**100 * {name}", name, lambda vp, v: 2**100 * v, OverflowError,
                 "^cannot fit 'int' into an index-sized integer$"),
            Case(f"{name} *= sys.maxsize", name, lambda vp, v: operator.imul(v, sys.maxsize), MemoryError),
            Case(f"{name} *= 2 while exported", name, lambda vp, v: while_exported(v, lambda: operator.imul(v, 2)),
                 BufferError),
            Case(f"{name} *= 0 while exported", name, lambda vp, v: while_exported(v, lambda: operator.imul(v, 0)),
                 BufferError),
            Case(f"hash({name})", name, lambda vp, v: hash(v), TypeError),
        ]
    cases += [
        Case("VectorInt.extend(VectorDouble of fractions)", "VectorInt",
             lambda vp, v: v.extend(vp.VectorDouble([1.5])), RuntimeError, CAST_FAILURE),
        Case("VectorULongInt.extend(negative VectorInt)", "VectorULongInt",
             lambda vp, v: v.extend(vp.VectorInt([-1])), RuntimeError, CAST_FAILURE),
    ]
    return cases


CASES = function_cases() + constructor_cases() + sequence_cases()


@pytest.mark.parametrize("case", CASES, ids=[c.label for c in CASES])
def test_bad_input_raises_the_documented_error_and_loses_nothing(vp, case):
    vec = getattr(vp, case.vector)(SAMPLES[case.vector]) if case.vector else None
    with pytest.raises(case.error, match=case.match):
        case.call(vp, vec)
    if vec is not None:
        assert list(vec) == SAMPLES[case.vector]



# Each snippet runs in a child process after `vp`, `np` and `as_strided` are
# imported, a vector `big` of 2**23 doubles (64 MiB) and a tuple
# `many_arguments` of 2**23 items are made, and the address
# space is capped 32 MiB above what the child then uses: whatever needs a
# new block of 64 MiB or more cannot get it.
ALLOCATION_FAILURES = {
    "multiply result": "vp.multiply_by_scalar_double(big, 2.0)",
    "copy constructor": "vp.VectorDouble(big)",
    "slice copy": "big[::1]",
    "extend by itself": "big.extend(big)",
    "concatenation": "big + big",
    "repetition": "big * 2",
    "repetition in place": "big *= 2",
    "repetition to 2**40 items": "vp.VectorDouble([1.0]) * 2**40",
    "constructor from range": "vp.VectorULongInt(range(2**40))",
    "constructor from range(2**62)": "vp.VectorDouble(range(2**62))",
    "extend by range(2**62)": "big.extend(range(2**62))",
    "slice assignment of range(2**62)": "big[:0] = range(2**62)",
    "contiguous buffer claiming 2**40 items": "vp.VectorDouble(as_strided(np.zeros(1), (2**40,), (8,)))",
    "strided buffer claiming 2**40 items": "vp.VectorDouble(as_strided(np.zeros(1), (2**40,), (16,)))",
    "hello with a name of 64 MiB": "vp.hello('x' * 2**26)",
    # The overloads get the arguments in an array of their own: 64 MiB here.
    "a method called with 2**23 arguments": "big.append(*many_arguments)",
}
# The cases that only the cap refuses: a block of 64 MiB, or 2**40 items
# (a range's len(), reserved at once), where the others ask for 2**40 items
# of 8 bytes or more at once, which no machine can give.  A user-mode emulator maps the
# guest's memory inside an address space it reserved when it started, so
# the cap, RLIMIT_AS, refuses nothing the guest asks for there.
REFUSED_ONLY_BY_THE_CAP = {
    "constructor from range",
    "multiply result",
    "concatenation",
    "repetition",
    "repetition in place",
    "copy constructor",
    "slice copy",
    "extend by itself",
    "hello with a name of 64 MiB",
    "a method called with 2**23 arguments",
}

CAPPED_CHILD = """
import resource, sys
import numpy as np
from numpy.lib.stride_tricks import as_strided
import vantor_pybind as vp

big = vp.VectorDouble(np.zeros(2**23))
many_arguments = (1.0,) * 2**23
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (used + 2**25, hard))
try:
    exec(sys.argv[1])
except BaseException as error:
    outcome = type(error).__name__
else:
    outcome = "no error"
# The process goes on working after the refusal.
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert len(big) == 2**23 and big[0] == 0.0
assert list(vp.multiply_by_scalar_double(vp.VectorDouble([1.5]), 2.0)) == [3.0]
print(outcome)
"""


def assert_capped_child_prints(snippet, outcome):
    """Runs `snippet` in CAPPED_CHILD: it exits cleanly and prints `outcome`,
    the name of the error the snippet raised under the cap, or "no error"."""
    result = subprocess.run(
        [sys.executable, "-c", CAPPED_CHILD, snippet], capture_output=True, text=True, timeout=120
    )
    assert (result.returncode, result.stdout) == (0, outcome + "\n"), result.stderr[-3000:]


@pytest.mark.parametrize("snippet", [
    pytest.param(snippet, id=name, marks=[
        pytest.mark.skipif(
            bool(EMULATOR) and name in REFUSED_ONLY_BY_THE_CAP,
            reason=f"under {EMULATOR}, which reserves the guest's address space itself: RLIMIT_AS caps nothing there",
        ),
    ])
    for name, snippet in ALLOCATION_FAILURES.items()
])
def test_results_that_cannot_be_allocated_raise_memory_error(vp, plain_allocator, snippet):
    assert_capped_child_prints(snippet, "MemoryError")


class Hinted:
    """An iterable of `items` whose __length_hint__ returns `hint`, or raises it."""

    def __init__(self, items, hint):
        self.items, self.hint = items, hint

    def __iter__(self):
        return iter(self.items)

    def __length_hint__(self):
        if isinstance(self.hint, BaseException):
            raise self.hint
        return self.hint


# A length hint is only a hint: none of these changes what is taken.
WRONG_HINTS = [sys.maxsize, 2**40, 2**100, -1, "3", 1.5, None, ValueError("hint"), RuntimeError("hint"),
               TypeError("hint"), ZeroDivisionError("hint"), MemoryError("hint")]
# What each call gives (a new vector or the one called on), and the items it should hold.
HINTED_CALLS = {
    "constructor": (lambda cls, v, it: cls(it), lambda items, given: given),
    "extend": (lambda cls, v, it: v.extend(it) or v, lambda items, given: items + given),
    "+=": (lambda cls, v, it: operator.iadd(v, it), lambda items, given: items + given),
    "slice assignment": (lambda cls, v, it: v.__setitem__(slice(1, 1), it) or v,
                         lambda items, given: items[:1] + given + items[1:]),
}


@pytest.mark.parametrize("call, expected", HINTED_CALLS.values(), ids=list(HINTED_CALLS))
@pytest.mark.parametrize("hint", WRONG_HINTS, ids=repr)
@pytest.mark.parametrize("name", list(SAMPLES))
def test_a_wrong_length_hint_changes_nothing_but_speed(vp, name, hint, call, expected):
    cls, items = getattr(vp, name), SAMPLES[name]
    for given in ([], items[:2]):
        assert list(call(cls, cls(items), Hinted(given, hint))) == expected(items, given)


@pytest.mark.skipif(PYPY, reason="PyPy's C API reads a length hint for the module and swallows its KeyboardInterrupt")
def test_a_length_hint_that_interrupts_is_not_swallowed(vp):
    # Only an Exception is the hint's failure; KeyboardInterrupt is the user's.
    vec = vp.VectorInt([1])
    with pytest.raises(KeyboardInterrupt):
        vec.extend(Hinted([2], KeyboardInterrupt()))
    assert list(vec) == [1]


class Sized:
    """An iterable of `items` whose len() is `size`, or raises it; it counts
    the items taken."""

    def __init__(self, items, size):
        self.items, self.size, self.taken = items, size, 0

    def __len__(self):
        if isinstance(self.size, BaseException):
            raise self.size
        return self.size

    def __iter__(self):
        for item in self.items:
            self.taken += 1
            yield item


@pytest.mark.parametrize("call, expected", HINTED_CALLS.values(), ids=list(HINTED_CALLS))
@pytest.mark.parametrize("name", list(SAMPLES))
def test_a_size_that_cannot_be_allocated_is_refused_before_any_item_is_taken(vp, name, call, expected):
    # len() is a size, not a hint: as list(range(2**62)) raises MemoryError
    # at once, so does every call that takes the items of a sized iterable.
    # (range(2**62) itself is among ALLOCATION_FAILURES, under a cap.)
    cls, items = getattr(vp, name), SAMPLES[name]
    for size in (2**62, sys.maxsize):
        with pytest.raises(MemoryError):
            list(Sized([1, 2], size))
        source, vec = Sized([1, 2], size), cls(items)
        with pytest.raises(MemoryError):
            call(cls, vec, source)
        assert list(vec) == items
        assert source.taken == 0


@pytest.mark.parametrize("call, expected", HINTED_CALLS.values(), ids=list(HINTED_CALLS))
@pytest.mark.parametrize("name", list(SAMPLES))
def test_a_len_that_raises_is_handled_as_list_handles_it(vp, name, call, expected):
    # TypeError: no size, the items are taken; any other error comes out.
    cls, items = getattr(vp, name), SAMPLES[name]
    given = items[:2]
    assert list(Sized(given, TypeError("len"))) == given
    assert list(call(cls, cls(items), Sized(given, TypeError("len")))) == expected(items, given)
    for error in (ValueError("len"), KeyboardInterrupt()):
        with pytest.raises(type(error)):
            list(Sized(given, error))
        vec = cls(items)
        with pytest.raises(type(error)):
            call(cls, vec, Sized(given, error))
        assert list(vec) == items


@pytest.mark.parametrize("snippet", [
    "vp.VectorInt(Hinted([1], 2**40))",
    "big.extend(Hinted([], sys.maxsize))",
    "small = vp.VectorDouble([1.0]); small[:0] = Hinted([2.0], 2**40)",
], ids=["constructor", "extend", "slice assignment"])
def test_a_huge_length_hint_reserves_no_more_than_a_little(vp, plain_allocator, snippet):
    # Under the same cap as above: what a hint announces is not allocated.
    assert_capped_child_prints(inspect.getsource(Hinted) + snippet, "no error")


DOUBLE_PAIR = ctypes.c_double * 2

# A buffer of another format: the message names what the buffer is and
# holds, and a cure that works for that very object (run below).
FORMAT_HINTS = [
    ("VectorDouble(VectorInt)", "VectorDouble", lambda vp: vp.VectorInt([1, 2]),
     "Format mismatch (Python: i C++: d); VectorDouble takes float64, and this vantor_pybind.VectorInt holds int32: "
     "pass numpy.array(x, dtype=numpy.float64) or VectorDouble(list(x))"),
    ("VectorDouble(bytes)", "VectorDouble", lambda vp: b"12345678",
     "Format mismatch (Python: B C++: d); VectorDouble takes float64, and this bytes holds uint8: "
     "pass numpy.array(memoryview(x), dtype=numpy.float64) or VectorDouble(list(x))"),
    ("VectorInt(bytearray)", "VectorInt", lambda vp: bytearray(b"\x01\xff"),
     "Format mismatch (Python: B C++: i); VectorInt takes int32, and this bytearray holds uint8: "
     "pass numpy.array(x, dtype=numpy.int32) or VectorInt(list(x))"),
    ("VectorInt(array.array('l'))", "VectorInt", lambda vp: array.array("l", [1, -2, 3]),
     f"Format mismatch (Python: l C++: i); VectorInt takes int32, and this array.array holds "
     f"int{8 * ctypes.sizeof(ctypes.c_long)}: pass numpy.array(x, dtype=numpy.int32) or VectorInt(list(x))"),
    ("VectorDouble(array.array('f'))", "VectorDouble", lambda vp: array.array("f", [0.5, 2.0]),
     "Format mismatch (Python: f C++: d); VectorDouble takes float64, and this array.array holds float32: "
     "pass numpy.array(x, dtype=numpy.float64) or VectorDouble(list(x))"),
    ("VectorULongInt(memoryview of VectorDouble)", "VectorULongInt", lambda vp: memoryview(vp.VectorDouble([1.0])),
     "Format mismatch (Python: d C++: Q); VectorULongInt takes uint64, and this memoryview holds float64: "
     "pass numpy.array(x, dtype=numpy.uint64)"),
    ("VectorDouble(ctypes array)", "VectorDouble", lambda vp: DOUBLE_PAIR(0.5, 1.5),
     f"Format mismatch (Python: <d C++: d); VectorDouble takes float64, and this "
     f"{DOUBLE_PAIR.__module__}.{DOUBLE_PAIR.__qualname__} holds items of format '<d': "
     "pass numpy.array(x, dtype=numpy.float64)"),
    ("VectorInt(np.arange)", "VectorInt", lambda vp: np.arange(3),
     f"Format mismatch (Python: {np.arange(3).data.format} C++: i); VectorInt takes int32, and this numpy.ndarray "
     "holds int64: pass arr.astype(numpy.int32)"),
    ("VectorULongInt(int64 array)", "VectorULongInt", lambda vp: np.arange(3, dtype=np.int64),
     f"Format mismatch (Python: {np.arange(3, dtype=np.int64).data.format} C++: Q); VectorULongInt takes uint64, "
     "and this numpy.ndarray holds int64: pass arr.astype(numpy.uint64)"),
    ("VectorDouble(float32 array)", "VectorDouble", lambda vp: np.array([0.5, 1.5], dtype=np.float32),
     "Format mismatch (Python: f C++: d); VectorDouble takes float64, and this numpy.ndarray holds float32: "
     "pass arr.astype(numpy.float64)"),
]


@pytest.mark.parametrize("cls_name, make, message", [case[1:] for case in FORMAT_HINTS],
                         ids=[case[0] for case in FORMAT_HINTS])
def test_a_buffer_of_another_format_is_told_a_cure_that_works_for_it(vp, cls_name, make, message):
    cls = getattr(vp, cls_name)
    x = make(vp)
    with pytest.raises(TypeError) as raised:
        cls(x)
    assert str(raised.value) == message
    # Each cure the message gives, run on the object itself, makes a vector
    # of the buffer's items, each converted as NumPy converts it.
    expected = np.asarray(memoryview(x)).astype(DTYPES[cls_name]).tolist()
    for cure in message.split(": pass ", 1)[1].split(" or "):
        made = cls(eval(cure, {"numpy": np, "memoryview": memoryview, "list": list, cls_name: cls}, {"x": x, "arr": x}))
        assert made.tolist() == expected, cure
