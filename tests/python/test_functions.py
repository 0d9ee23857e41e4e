"""The five functions: results and accepted arguments (bad input: test_bad_input.py)."""
import math
import struct

import numpy as np
import pytest

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT64_MAX = 2**64 - 1


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vp: vp.hello("World"), "Hello World"),
        (lambda vp: vp.hello(name="World"), "Hello World"),
        (lambda vp: vp.hello(""), "Hello "),
        (lambda vp: vp.hello(b"World"), "Hello World"),
        # The binding layer's text conversion also takes a bytearray, byte for byte.
        (lambda vp: vp.hello(bytearray(b"World")), "Hello World"),
        (lambda vp: vp.hello("Grüße, 世界"), "Hello Grüße, 世界"),
        (lambda vp: vp.hello("a\0b"), "Hello a\0b"),
        (lambda vp: vp.get_vantor_version(), "Vantor 1.0.5"),
    ],
)
def test_text_results(vp, call, expected):
    assert call(vp) == expected


def bits(x):
    return struct.pack("<d", x)


# (function, vector type, input, scalar, expected)
MULTIPLY_CASES = [
    ("multiply_by_scalar_double", "VectorDouble", [1.0, 2.5], 2, [2.0, 5.0]),
    ("multiply_by_scalar_double", "VectorDouble", [1.0, 2.5], 2.0, [2.0, 5.0]),
    ("multiply_by_scalar_double", "VectorDouble", [1e308], 10.0, [math.inf]),
    ("multiply_by_scalar_double", "VectorDouble", [-1.5], 0.0, [-0.0]),
    ("multiply_by_scalar_double", "VectorDouble", [math.inf], 0.0, [math.nan]),
    ("multiply_by_scalar_double", "VectorDouble", [3, 1, 2], 10, [30, 10, 20]),
    ("multiply_by_scalar_double", "VectorDouble", [], 3.0, []),
    ("multiply_by_scalar_int", "VectorInt", [65536], 65536, [0]),
    ("multiply_by_scalar_int", "VectorInt", [INT32_MAX], 2, [-2]),
    ("multiply_by_scalar_int", "VectorInt", [INT32_MIN], -1, [INT32_MIN]),
    ("multiply_by_scalar_int", "VectorInt", [1, -1], INT32_MAX, [INT32_MAX, -INT32_MAX]),
    ("multiply_by_scalar_int", "VectorInt", [1, -1], INT32_MIN, [INT32_MIN, INT32_MIN]),
    ("multiply_by_scalar_int", "VectorInt", [3, 1, 2], 10, [30, 10, 20]),
    ("multiply_by_scalar_int", "VectorInt", [], 3, []),
    ("multiply_by_scalar_size_t", "VectorULongInt", [2**63], 2, [0]),
    ("multiply_by_scalar_size_t", "VectorULongInt", [UINT64_MAX], 2, [UINT64_MAX - 1]),
    ("multiply_by_scalar_size_t", "VectorULongInt", [1], UINT64_MAX, [UINT64_MAX]),
    ("multiply_by_scalar_size_t", "VectorULongInt", [3, 1, 2], 10, [30, 10, 20]),
    ("multiply_by_scalar_size_t", "VectorULongInt", [], 3, []),
]


@pytest.mark.parametrize("function, vector_type, values, scalar, expected", MULTIPLY_CASES)
def test_multiply_returns_a_new_vector_and_leaves_the_input(vp, function, vector_type, values, scalar, expected):
    cls = getattr(vp, vector_type)
    vec = cls(values)
    result = getattr(vp, function)(vec, scalar)
    assert type(result) is cls
    assert result is not vec
    if cls is vp.VectorDouble:
        # Bit-for-bit, so that the sign of a zero counts; NaN matches NaN.
        assert [math.isnan(x) or bits(x) for x in result] == [math.isnan(x) or bits(x) for x in expected]
        assert [bits(x) for x in vec] == [bits(float(x)) for x in values]
    else:
        assert list(result) == expected
        assert list(vec) == values


def test_multiply_by_keyword_and_repr(vp):
    vec = vp.VectorDouble([1.0, 2.5])
    result = vp.multiply_by_scalar_double(scalar=2, vec=vec)
    assert repr(result) == "VectorDouble[2, 5]"
    assert repr(vec) == "VectorDouble[1, 2.5]"


class Floaty:
    def __float__(self):
        return 2.0


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize(
    "function, vector_type, scalar, expected",
    [
        ("multiply_by_scalar_double", "VectorDouble", Floaty(), [2.0]),
        ("multiply_by_scalar_double", "VectorDouble", np.float32(0.5), [0.5]),
        ("multiply_by_scalar_double", "VectorDouble", True, [1.0]),
        ("multiply_by_scalar_int", "VectorInt", Indexy(), [3]),
        ("multiply_by_scalar_int", "VectorInt", np.int64(-4), [-4]),
        ("multiply_by_scalar_int", "VectorInt", INT32_MAX, [INT32_MAX]),
        ("multiply_by_scalar_int", "VectorInt", INT32_MIN, [INT32_MIN]),
        ("multiply_by_scalar_size_t", "VectorULongInt", Indexy(), [3]),
        ("multiply_by_scalar_size_t", "VectorULongInt", np.uint64(UINT64_MAX), [UINT64_MAX]),
        ("multiply_by_scalar_size_t", "VectorULongInt", UINT64_MAX, [UINT64_MAX]),
        ("multiply_by_scalar_size_t", "VectorULongInt", 0, [0]),
    ],
)
def test_scalar_conversions_that_match(vp, function, vector_type, scalar, expected):
    result = getattr(vp, function)(getattr(vp, vector_type)([1]), scalar)
    assert list(result) == expected


@pytest.mark.parametrize("size", [1, 7, 8, 9, 63, 65, 1000, 5_000_001])
@pytest.mark.parametrize(
    "function, vector_type, dtype",
    [
        ("multiply_by_scalar_double", "VectorDouble", np.float64),
        ("multiply_by_scalar_int", "VectorInt", np.int32),
        ("multiply_by_scalar_size_t", "VectorULongInt", np.uint64),
    ],
)
def test_multiply_matches_numpy_at_every_size(vp, function, vector_type, dtype, size):
    # Sizes around the vector loop's widths, and one whose result is a mapped block.
    source = (np.arange(size) * 2654435761).astype(dtype)
    vec = getattr(vp, vector_type)(source)
    result = np.asarray(getattr(vp, function)(vec, 7))
    with np.errstate(over="ignore"):
        expected = source * dtype(7)
    assert result.dtype == expected.dtype
    assert np.array_equal(result, expected)
    assert np.array_equal(np.asarray(vec), source)
