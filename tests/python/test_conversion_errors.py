"""Values that no element can hold: one catchable error, whatever the entry point.

Every way a value reaches a vector (an item of the iterable given to the
constructor, extend, += or a slice assignment; the value given to append,
insert or v[i] = x) raises ConversionError, a RuntimeError and a TypeError,
or for a number out of the element type's range ConversionOverflowError,
also an OverflowError: an instance of whatever array.array raises for the
same value.  The message says where the value came from, what it is and
what the vector holds; the vector is unchanged.
"""
import array
import operator
import pickle

import numpy as np
import pytest

from facts import PYPY, VECTOR_TYPE_IDS, VECTOR_TYPES

# The hints name a value's type by its C name: the array module's is bare on PyPy.
ARRAY_TYPE_NAME = "array" if PYPY else "array.array"

KINDS = {kind.name: kind for kind in VECTOR_TYPES}
RANGES = {
    "VectorDouble": "floats from -1.7976931348623157e+308 to 1.7976931348623157e+308",
    "VectorInt": "integers from -2147483648 to 2147483647",
    "VectorULongInt": "integers from 0 to 18446744073709551615",
}


class Unprintable:
    def __repr__(self):
        raise ValueError("no repr")


# Values no element of the class can hold, and whether each is out of range.
BAD_VALUES = {
    "VectorDouble": [("x", False), (None, False), (b"1", False), ([1.0], False), (2**1024, True),
                     (-(2**1024), True)],
    "VectorInt": [("x", False), (None, False), (1.5, False), (np.float64(2.0), False), (2**31, True),
                  (-(2**31) - 1, True), (np.int64(2**40), True)],
    "VectorULongInt": [("x", False), (None, False), (1.0, False), (-1, True), (2**64, True), (np.int64(-1), True)],
}

ITERABLE_ENTRIES = {
    "constructor": lambda cls, vec, items: cls(items),
    "constructor from a generator": lambda cls, vec, items: cls(x for x in items),
    "__init__ again": lambda cls, vec, items: vec.__init__(items),
    "extend": lambda cls, vec, items: vec.extend(items),
    "extend by a tuple": lambda cls, vec, items: vec.extend(tuple(items)),
    "+=": lambda cls, vec, items: operator.iadd(vec, items),
    "slice assignment": lambda cls, vec, items: operator.setitem(vec, slice(0, 2), items),
}
VALUE_ENTRIES = {
    "append": (lambda vec, x: vec.append(x), "append"),
    "insert": (lambda vec, x: vec.insert(1, x), "insert"),
    "v[i] = x": (lambda vec, x: operator.setitem(vec, 1, x), "__setitem__"),
    "v.__setitem__(i, x)": (lambda vec, x: vec.__setitem__(-1, x), "__setitem__"),
}


def bad_value_cases():
    return [pytest.param(name, value, overflow, id=f"{name}-{type(value).__name__}-{value!r}"[:60])
            for name, values in BAD_VALUES.items() for value, overflow in values]


def shown(value):
    """The value as a message shows it: its repr, shortened past 80 characters."""
    text = repr(value)
    return text if len(text) <= 80 else text[:77] + "..."


def type_name(value):
    """The type's name as the interpreter prints it: numpy.int64, str."""
    cls = type(value)
    return cls.__name__ if cls.__module__ == "builtins" else f"{cls.__module__}.{cls.__name__}"


def expected_message(where, value, cls_name):
    return f"{where}: {shown(value)} ({type_name(value)}) cannot be stored in a {cls_name}: it holds {RANGES[cls_name]}"


def check_error(vp, name, error, value, overflow):
    assert type(error) is (vp.ConversionOverflowError if overflow else vp.ConversionError)
    assert isinstance(error, RuntimeError) and isinstance(error, TypeError)
    assert isinstance(error, OverflowError) == overflow
    # array.array raises TypeError or OverflowError for the same value: ours is one too.
    with pytest.raises((TypeError, OverflowError)) as array_error:
        array.array(KINDS[name].typecode, [value])
    assert isinstance(error, type(array_error.value))


@pytest.mark.parametrize("entry", ITERABLE_ENTRIES)
@pytest.mark.parametrize("name, value, overflow", bad_value_cases())
def test_an_item_of_an_iterable_is_refused_by_position(vp, name, value, overflow, entry):
    cls, kind = getattr(vp, name), KINDS[name]
    vec = cls(kind.samples)
    items = [kind.samples[0], value]
    with pytest.raises(vp.ConversionError) as raised:
        ITERABLE_ENTRIES[entry](cls, vec, items)
    check_error(vp, name, raised.value, value, overflow)
    assert str(raised.value) == expected_message("item 1 of the iterable", value, name)
    assert list(vec) == kind.samples


@pytest.mark.parametrize("entry", VALUE_ENTRIES)
@pytest.mark.parametrize("name, value, overflow", bad_value_cases())
def test_a_value_given_to_a_method_is_refused_naming_the_method(vp, name, value, overflow, entry):
    cls, kind = getattr(vp, name), KINDS[name]
    call, method = VALUE_ENTRIES[entry]
    vec = cls(kind.samples)
    with pytest.raises(vp.ConversionError) as raised:
        call(vec, value)
    check_error(vp, name, raised.value, value, overflow)
    assert str(raised.value) == expected_message(f"the value given to {name}.{method}()", value, name)
    assert list(vec) == kind.samples


def test_the_classes_and_their_bases(vp):
    assert vp.ConversionError.__bases__ == (RuntimeError, TypeError)
    assert vp.ConversionOverflowError.__bases__ == (vp.ConversionError, OverflowError)
    assert vp.ConversionError.__module__ == vp.ConversionOverflowError.__module__ == "vantor_pybind"
    # They pickle by reference, so an error crosses a process pool.
    for cls in (vp.ConversionError, vp.ConversionOverflowError):
        error = pickle.loads(pickle.dumps(cls("message")))
        assert type(error) is cls and error.args == ("message",)

    # A user may derive from them, as from any exception class.
    class Mine(vp.ConversionOverflowError):
        pass

    assert isinstance(Mine(), (RuntimeError, TypeError, OverflowError))


@pytest.mark.parametrize("value, shown", [
    ("y" * 200, repr("y" * 200)[:77] + "..."),
    (Unprintable(), "<Unprintable object>"),
], ids=["long repr", "failing repr"])
def test_the_value_is_shown_short_or_by_its_type(vp, value, shown):
    with pytest.raises(vp.ConversionError) as raised:
        vp.VectorInt([value])
    assert str(raised.value).startswith(f"item 0 of the iterable: {shown} (")


def test_what_is_not_a_value_keeps_the_argument_error(vp):
    vec = vp.VectorInt([1, 2])
    # A keyword, a wrong index or a missing value: pybind11's TypeError, as before.
    for call in (lambda: vec.append(value=1.5), lambda: vec.insert("a", 1.5), lambda: vec.insert(0),
                 lambda: vec.extend(5), lambda: vec.append()):
        with pytest.raises(TypeError, match=r"incompatible function arguments") as raised:
            call()
        assert type(raised.value) is TypeError
    assert list(vec) == [1, 2]


def test_a_value_whose_conversion_acts_on_the_vector_is_refused_safely(vp):
    """Telling a refused value apart reads its __index__ again, after the call
    has failed: whatever that does to the vector is done whole."""
    vec = vp.VectorInt([1, 2])

    class Growing:
        def __index__(self):
            vec.append(3)
            return 2**40

    with pytest.raises(vp.ConversionOverflowError, match=r"Growing\) cannot be stored in a VectorInt"):
        vec.append(Growing())
    assert list(vec)[:2] == [1, 2] and set(list(vec)[2:]) <= {3}


MULTIPLY = {"multiply_by_scalar_double": "VectorDouble", "multiply_by_scalar_int": "VectorInt",
            "multiply_by_scalar_size_t": "VectorULongInt"}
CPP_NAMES = {"VectorDouble": "double", "VectorInt": "int32_t", "VectorULongInt": "uint64_t"}


def multiply_cases():
    cases = []
    for function, name in MULTIPLY.items():
        wrap = f"\nvec is a {{}}, not a {name}: wrap it: vantor_pybind.{name}(values)"
        range_hint = f"\nscalar {{}} is out of range for {CPP_NAMES[name]}: it must be one of the {RANGES[name]}"
        bad = KINDS[name].out_of_range
        other = "VectorInt" if name != "VectorInt" else "VectorDouble"
        cases += [
            (function, lambda vp: [1, 2], 2, [wrap.format("list")]),
            (function, lambda vp: (1, 2), 2, [wrap.format("tuple")]),
            (function, lambda vp: np.arange(3), 2, [wrap.format("numpy.ndarray")]),
            (function, lambda vp: array.array("d", [1.0]), 2, [wrap.format(ARRAY_TYPE_NAME)]),
            # Another vector class: wrapping it would not convert it.
            (function, lambda vp, o=other: getattr(vp, o)([1]), 2, []),
            (function, lambda vp, n=name: getattr(vp, n)([1]), bad, [range_hint.format(shown(bad))]),
            (function, lambda vp: [1], bad, [wrap.format("list"), range_hint.format(shown(bad))]),
            (function, lambda vp, n=name: getattr(vp, n)([1]), "2", []),
        ]
    cases += [
        ("multiply_by_scalar_int", lambda vp: vp.VectorInt([1]), -(2**31) - 1,
         [f"\nscalar {-(2**31) - 1} is out of range for int32_t: it must be one of the {RANGES['VectorInt']}"]),
        ("multiply_by_scalar_int", lambda vp: vp.VectorInt([1]), 2.0,
         [f"\nscalar 2.0 is a float: int32_t takes an int, one of the {RANGES['VectorInt']}"]),
        ("multiply_by_scalar_size_t", lambda vp: vp.VectorULongInt([1]), 1.5,
         [f"\nscalar 1.5 is a float: uint64_t takes an int, one of the {RANGES['VectorULongInt']}"]),
    ]
    return cases


@pytest.mark.parametrize("function, vec, scalar, hints", multiply_cases())
def test_multiply_keeps_pybind11s_text_and_adds_a_hint(vp, function, vec, scalar, hints):
    with pytest.raises(TypeError) as raised:
        getattr(vp, function)(vec(vp), scalar)
    assert type(raised.value) is TypeError
    message = str(raised.value)
    assert message.startswith(f"{function}(): incompatible function arguments. The following argument types are "
                              f"supported:\n    1. (vec: vantor_pybind.{MULTIPLY[function]}, scalar: ")
    # pybind11's "Invoked with: ..." line, then a line for each hint.
    after_invoked = message[message.index("\nInvoked with: ") + 1:].split("\n", 1)[1:]
    assert after_invoked == (["".join(hints)[1:]] if hints else [])


# An error that is not an Exception, raised by the Python code a call runs
# to convert an argument, comes out of every entry point unchanged, as from
# array.array's: Ctrl-C during a conversion stops the program.
def raising(error, method):
    """An argument whose `method` raises `error`: its __index__ or
    __float__; its __eq__ (with a __float__ of 1.0, which makes it compared);
    its __repr__ (with a __float__ that raises ValueError, so that it is
    refused and shown); or, for "iteration", an object that only holds the
    error for raising_items."""

    def fail(self, *args):
        raise error

    methods = {
        "__index__": {"__index__": fail},
        "__float__": {"__float__": fail},
        "__eq__": {"__float__": lambda self: 1.0, "__eq__": fail, "__hash__": None},
        "__repr__": {"__float__": lambda self: float("x"), "__repr__": fail},
        "iteration": {},
    }[method]
    made = type("Raising", (), methods)()
    made.error = error
    return made


def raising_items(x):
    yield 1
    raise x.error


# (entry point, the method of the argument that raises); each call takes the
# vector (two items of value 1) and the argument raising() makes.
PASSING_ENTRIES = {
    "append": ("__float__", lambda vp, v, x: v.append(x)),
    "append, refused value's __repr__": ("__repr__", lambda vp, v, x: v.append(x)),
    "insert's index": ("__index__", lambda vp, v, x: v.insert(x, 1)),
    "insert's value": ("__float__", lambda vp, v, x: v.insert(0, x)),
    "pop": ("__index__", lambda vp, v, x: v.pop(x)),
    "v[k] = x, k": ("__index__", lambda vp, v, x: operator.setitem(v, x, 1)),
    "v[k] = x, x": ("__float__", lambda vp, v, x: operator.setitem(v, 0, x)),
    "v.__setitem__(k, x)": ("__float__", lambda vp, v, x: v.__setitem__(0, x)),
    "v[k]": ("__index__", lambda vp, v, x: v[x]),
    "del v[k]": ("__index__", lambda vp, v, x: operator.delitem(v, x)),
    "slice bound": ("__index__", lambda vp, v, x: operator.setitem(v, slice(x, None), [1])),
    "constructor": ("__float__", lambda vp, v, x: type(v)([1, x])),
    "constructor from a generator": ("iteration", lambda vp, v, x: type(v)(raising_items(x))),
    "__init__ again": ("__float__", lambda vp, v, x: v.__init__([x])),
    "extend": ("__float__", lambda vp, v, x: v.extend([1, x])),
    "extend by a generator": ("iteration", lambda vp, v, x: v.extend(raising_items(x))),
    "+=": ("__float__", lambda vp, v, x: operator.iadd(v, [x])),
    "slice assignment": ("__float__", lambda vp, v, x: operator.setitem(v, slice(0, 1), [x, 1])),
    "in": ("__eq__", lambda vp, v, x: x in v),
    "count": ("__index__", lambda vp, v, x: v.count(x)),
    "count by __float__": ("__float__", lambda vp, v, x: v.count(x)),
    "index": ("__index__", lambda vp, v, x: v.index(x)),
    "index's start": ("__index__", lambda vp, v, x: v.index(1, x)),
    "remove": ("__index__", lambda vp, v, x: v.remove(x)),
    "v * n": ("__index__", lambda vp, v, x: v * x),
    "v *= n": ("__index__", lambda vp, v, x: operator.imul(v, x)),
    "multiply's scalar": ("__float__", lambda vp, v, x: multiply(vp, v)(v, x)),
    "multiply's scalar by keyword": ("__float__", lambda vp, v, x: multiply(vp, v)(vec=v, scalar=x)),
}


def multiply(vp, vec):
    return {"VectorDouble": vp.multiply_by_scalar_double, "VectorInt": vp.multiply_by_scalar_int,
            "VectorULongInt": vp.multiply_by_scalar_size_t}[type(vec).__name__]


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("entry", list(PASSING_ENTRIES))
@pytest.mark.parametrize("name", list(KINDS))
def test_an_error_that_is_not_an_exception_comes_out_of_every_entry_unchanged(vp, name, entry, error):
    method, call = PASSING_ENTRIES[entry]
    if name != "VectorDouble" and method == "__float__":
        method = "__index__"  # what an integer element converts by
    raised = error("from the argument")
    vec = getattr(vp, name)([1, 1])
    with pytest.raises(error) as caught:
        call(vp, vec, raising(raised, method))
    assert caught.value is raised
    assert list(vec) == [1, 1]
