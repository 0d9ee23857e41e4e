"""The quick path and pybind11's overloads answer every call alike.

A method's quick path is derived from its forms: it loads plain arguments
(ints, floats) as pybind11's casters would and runs the form pybind11 would
pick.  The same call with each number replaced by a look-alike (a class of
the same name and repr, converted through __index__ or __float__, which the
quick path leaves to pybind11) goes through the overloads: the answers, the
errors with their messages, and the vector afterwards must be the same.
"""
import math

import pytest

from facts import INT32_MAX, INT32_MIN, UINT64_MAX, VECTOR_TYPE_IDS, VECTOR_TYPES


def look_alike(value):
    """`value` as an object that only pybind11's conversion reads: its
    class has the name of the value's, its repr is the value's."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return value
    if isinstance(value, int):
        cls = type("int", (), {"__index__": lambda self: value, "__repr__": lambda self: repr(value)})
    else:
        cls = type("float", (), {"__float__": lambda self: value, "__repr__": lambda self: repr(value)})
    return cls()


# Indexes at and past the edges of a 5-item vector and of Py_ssize_t.
INDEXES = [0, 4, -1, -5, 5, -6, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**100, 1.0]
# Values at and past the element types' edges.
VALUES = [0, 7, -1, 2.5, -0.0, 3.0, math.inf, math.nan, 1e308, INT32_MAX, INT32_MAX + 1, INT32_MIN,
          INT32_MIN - 1, UINT64_MAX, UINT64_MAX + 1, 2**53 + 1, 2**1024]
COUNTS = [0, 1, 3, -2, 2**63 - 1, 2**63, -(2**64), 2.0]

# (method, arguments): every number among the arguments is replaced.
CALLS = (
    [("__getitem__", (i,)) for i in INDEXES]
    + [("__delitem__", (i,)) for i in INDEXES]
    + [("pop", (i,)) for i in INDEXES]
    + [("__setitem__", (i, 7)) for i in INDEXES]
    + [("__setitem__", (1, v)) for v in VALUES]
    + [("insert", (i, 7)) for i in INDEXES]
    + [("insert", (2, v)) for v in VALUES]
    + [("append", (v,)) for v in VALUES]
    + [("index", (3, i)) for i in INDEXES]
    + [("index", (3, 0, i)) for i in INDEXES]
    + [("index", (3, i, -1)) for i in INDEXES]
    + [(name, (n,)) for name in ("__mul__", "__rmul__", "__imul__") for n in COUNTS]
)


def outcome(vector, name, arguments):
    """What the call answers or raises, and the items afterwards."""
    try:
        result = getattr(vector, name)(*arguments)
        answer = ("answer", type(result).__name__, repr(list(result)) if hasattr(result, "__len__") else repr(result))
    except Exception as error:  # noqa: BLE001 - the errors are what is compared
        answer = ("error", type(error).__name__, str(error))
    return answer, repr(list(vector))


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_the_quick_path_answers_as_the_overloads_do(vp, kind):
    cls = getattr(vp, kind.name)
    start = [1, 2, 3, 4, 5]
    for name, arguments in CALLS:
        quick = outcome(cls(start), name, arguments)
        overloads = outcome(cls(start), name, tuple(map(look_alike, arguments)))
        assert quick == overloads, (name, arguments)


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_indexes_have_their_roles_conversion_on_both_routes(vp, kind):
    """A subscript too large for an index is an IndexError, index()'s start
    and stop are clamped, a count beyond the index range is OverflowError:
    as for a list, through either route."""
    cls = getattr(vp, kind.name)
    for wrap in (lambda n: n, look_alike):
        index = wrap(2**100)
        with pytest.raises(IndexError, match="cannot fit 'int' into an index-sized integer"):
            cls([1])[index]
        with pytest.raises(IndexError, match="cannot fit 'int' into an index-sized integer"):
            cls([1]).__setitem__(index, 1)
        assert cls([1, 2, 3]).index(3, wrap(-(2**100)), index) == [1, 2, 3].index(3, -(2**100), 2**100)
        with pytest.raises(OverflowError, match="cannot fit 'int' into an index-sized integer"):
            cls([1]).__mul__(index)
    with pytest.raises(TypeError, match="^can't multiply sequence by non-int of type 'float'$"):
        cls([1]).__mul__(2.0)
