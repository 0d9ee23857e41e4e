"""Facts about the module that several test files check against.

Kept as plain data so that a test states what it checks, not where the
expected values come from.
"""
import gc
import os
import platform
import textwrap
from typing import NamedTuple

import numpy as np

# The emulator the tests run under, as the test recipe names it
# (VANTOR_EMULATOR=qemu-aarch64 for the arm64 Debian root), or "" when they
# run natively.  A user-mode emulator runs the tests' processes inside its
# own, and some limits of the process apply to the emulator as well.
EMULATOR = os.environ.get("VANTOR_EMULATOR", "")

# Whether the tests run under PyPy, whose C API emulation differs from
# CPython's where the tests that check it say so.
PYPY = platform.python_implementation() == "PyPy"


# Why a test cannot apply on PyPy, for the skips of the tests that need it.
PYPY_NO_METHOD_DOCS = "PyPy's method descriptors carry no doc text or text signature (their __doc__ is None)"
PYPY_NO_MYPY = "mypy 1.19 needs librt, which does not build on PyPy"
PYPY_SEQUENCE_SLOTS_FIRST = ("PyPy calls a C type's sequence + and * as its own __add__ and __mul__, before the "
                             "other operand's number methods: a NumPy operand does not get to answer first")


def collect_released_exports():
    """Ends the exports whose holders were released or dropped: at once on
    CPython; PyPy lets go of a C object's buffer only when its collector
    frees the view that held it (not at release() or del), so it collects."""
    if PYPY:
        gc.collect()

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


def resize_refused(class_name, multiplying=False, viewed=True):
    """The BufferError's text when a vector of `class_name` may not change
    its length: CPython's own words first, then what holds it (a view of
    it, a multiply of it running in another thread) and the way out."""
    view = "a buffer of it is held (a memoryview or NumPy array made from it, or an IPython output)"
    multiply = "a multiply of it runs in another thread"
    if multiplying and viewed:
        held = (f"{multiply} and {view}: wait for the multiply to return and delete those, "
                "or copy first with numpy.array(v)")
    elif multiplying:
        held = f"{multiply}: wait for it to return, or copy first with numpy.array(v)"
    else:
        held = f"{view}: delete those, or copy first with numpy.array(v)"
    return f"Existing exports of data: object cannot be re-sized; {class_name} cannot be resized while {held}"


def _text(block):
    """A dedented triple-quoted block: what the module writes, line for line."""
    return textwrap.dedent(block)


class Function(NamedTuple):
    signature: str  # the signature line pybind11 generates
    descriptions: dict  # argument name to the description the module supplies
    doc: str  # the __doc__ Python shows: rewritten, except for get_vantor_version


# The five functions.  "\x20" marks a description's trailing space.
FUNCTIONS = {
    "hello": Function(
        "hello(name: str) -> str",
        {"name": "The name to say hello with"},
        _text("""\
            hello(name)

            Says hello to name

            Args:
                name (str): The name to say hello with

            Returns:
                str
            """),
    ),
    "multiply_by_scalar_double": Function(
        "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> vantor_pybind.VectorDouble",
        {"vec": "A list of double numbers ", "scalar": "A scalar number to multiply the list by."},
        _text("""\
            multiply_by_scalar_double(vec, scalar)

            Multiplies a double vector

            Args:
                vec (vantor_pybind.VectorDouble): A list of double numbers\x20
                scalar (float): A scalar number to multiply the list by.

            Returns:
                vantor_pybind.VectorDouble
            """),
    ),
    "multiply_by_scalar_int": Function(
        "multiply_by_scalar_int(vec: vantor_pybind.VectorInt, scalar: int) -> vantor_pybind.VectorInt",
        {"vec": "A list of int numbers ", "scalar": "A scalar number to multiply the list by."},
        _text("""\
            multiply_by_scalar_int(vec, scalar)

            Multiplies an int vector

            Args:
                vec (vantor_pybind.VectorInt): A list of int numbers\x20
                scalar (int): A scalar number to multiply the list by.

            Returns:
                vantor_pybind.VectorInt
            """),
    ),
    "multiply_by_scalar_size_t": Function(
        "multiply_by_scalar_size_t(vec: vantor_pybind.VectorULongInt, scalar: int) -> vantor_pybind.VectorULongInt",
        {"vec": "A list of size_t numbers ", "scalar": "A scalar number to multiply the list by."},
        _text("""\
            multiply_by_scalar_size_t(vec, scalar)

            Multiplies a size_t vector

            Args:
                vec (vantor_pybind.VectorULongInt): A list of size_t numbers\x20
                scalar (int): A scalar number to multiply the list by.

            Returns:
                vantor_pybind.VectorULongInt
            """),
    ),
    # Not rewritten: the binding layer's own text.
    "get_vantor_version": Function(
        "get_vantor_version() -> str",
        {},
        _text("""\
            get_vantor_version() -> str

            Get Vantor Version
            """),
    ),
}
REWRITTEN_FUNCTIONS = [name for name, f in FUNCTIONS.items() if f.descriptions]


# The __doc__ of a few of the vector classes' methods, the same for the three
# classes, as examples of what the records render: a method of several forms
# (__getitem__), of one form without a result (insert), and with defaults
# (pop, index).  {cls} stands for the class's qualified name, {element} for
# its element type.  Every method's doc is held against the runtime instead:
# its forms against its stub's (test_stubs.py), their order and defaults
# against pybind11's overloads (test_vectors.py).
VECTOR_METHOD_DOC_EXAMPLES = {
    "__getitem__": _text("""\
        __getitem__(slice) -> {cls}
        __getitem__(index) -> {element}

        1. __getitem__(slice)

        Return a new vector of the items a slice selects

        Args:
            slice (slice): The slice of items to copy

        Returns:
            {cls}

        2. __getitem__(index)

        Return the item at an index

        Args:
            index (int): The item's index; a negative index counts from the end

        Returns:
            {element}
        """),
    "insert": _text("""\
        insert(index, value)

        Insert an item before an index

        Args:
            index (int): The index to insert before; a negative index counts from the end, and one past either end inserts at that end
            value ({element}): The value to insert
        """),
    "pop": _text("""\
        pop(index=-1)

        Remove and return the item at an index, the last by default

        Args:
            index (int, optional, default=-1): The item's index; a negative index counts from the end

        Returns:
            {element}
        """),
    "index": _text("""\
        index(value, start=0, stop=9223372036854775807)

        Return the index of the first item equal to value; ValueError when there is none

        Args:
            value (object): The value to look for
            start (int, optional, default=0): Where to start looking; a negative index counts from the end
            stop (int, optional, default=9223372036854775807): Where to stop looking; a negative index counts from the end

        Returns:
            int
        """),
}


def vector_method_doc(kind, name):
    """The __doc__ of method `name` of the vector class `kind` (a VectorType)."""
    return VECTOR_METHOD_DOC_EXAMPLES[name].format(cls=f"vantor_pybind.{kind.name}", element=kind.element)
