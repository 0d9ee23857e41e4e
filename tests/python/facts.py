"""Facts about the module that several test files check against.

Kept as plain data so that a test states what it checks, not where the
expected values come from.
"""
from typing import NamedTuple

import numpy as np

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT64_MAX = 2**64 - 1


class VectorType(NamedTuple):
    name: str  # the class's name in the module
    format: str  # its buffer format
    dtype: type  # the NumPy dtype of the same elements
    typecode: str  # the array module's typecode of the same elements
    element: str  # the element type as signatures show it
    samples: list  # three elements, the type's extremes among them
    low: object  # the least element
    high: object  # the greatest element
    out_of_range: object  # an int that no element can hold


VECTOR_TYPES = [
    VectorType("VectorDouble", "d", np.float64, "d", "float", [1.5, -2.0, 3.25], -1.7976931348623157e308,
               1.7976931348623157e308, 2**1024),
    VectorType("VectorInt", "i", np.int32, "i", "int", [7, -8, INT32_MAX], INT32_MIN, INT32_MAX, INT32_MAX + 1),
    VectorType("VectorULongInt", "Q", np.uint64, "Q", "int", [7, 0, UINT64_MAX], 0, UINT64_MAX, -1),
]
VECTOR_TYPE_IDS = [t.name for t in VECTOR_TYPES]


# The signatures pybind11 generates for the vector classes' methods, each
# method's overloads in order: {cls} stands for the class's qualified name
# ("vantor_pybind.VectorDouble") and {element} for its element type.
VECTOR_METHOD_SIGNATURES = {
    "__init__": [
        "(self: {cls}, arg0: Buffer) -> None",
        "(self: {cls}) -> None",
        "(self: {cls}, arg0: {cls}) -> None",
        "(self: {cls}, arg0: Iterable) -> None",
    ],
    "__len__": ["(self: {cls}) -> int"],
    "__bool__": ["(self: {cls}) -> bool"],
    "__getitem__": ["(self: {cls}, s: slice) -> {cls}", "(self: {cls}, arg0: int) -> {element}"],
    "__setitem__": ["(self: {cls}, arg0: int, arg1: {element}) -> None", "(self: {cls}, arg0: slice, arg1: {cls}) -> None"],
    "__delitem__": ["(self: {cls}, arg0: int) -> None", "(self: {cls}, arg0: slice) -> None"],
    "__iter__": ["(self: {cls}) -> Iterator[{element}]"],
    "__contains__": ["(self: {cls}, x: {element}) -> bool"],
    "__eq__": ["(self: {cls}, arg0: {cls}) -> bool"],
    "__ne__": ["(self: {cls}, arg0: {cls}) -> bool"],
    "__repr__": ["(self: {cls}) -> str"],
    "append": ["(self: {cls}, x: {element}) -> None"],
    "extend": ["(self: {cls}, L: {cls}) -> None", "(self: {cls}, L: Iterable) -> None"],
    "insert": ["(self: {cls}, i: int, x: {element}) -> None"],
    "pop": ["(self: {cls}) -> {element}", "(self: {cls}, i: int) -> {element}"],
    "remove": ["(self: {cls}, x: {element}) -> None"],
    "count": ["(self: {cls}, x: {element}) -> int"],
    "clear": ["(self: {cls}) -> None"],
}
