"""Facts about the module that several test files check against.

Kept as plain data so that a test states what it checks, not where the
expected values come from.
"""
import textwrap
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


# The vector classes' methods' __doc__, the same for the three classes:
# {cls} stands for the class's qualified name, {element} for its element type.
VECTOR_METHOD_DOCS = {
    "__init__": _text("""\
        __init__(arg0) -> None
        __init__() -> None
        __init__(arg0) -> None
        __init__(arg0) -> None

        1. __init__(arg0)

        Copy the items of a one-dimensional buffer whose format is the element type's

        Args:
            arg0 (Buffer): A one-dimensional buffer of the element type, such as a NumPy array

        2. __init__()

        Create an empty vector

        3. __init__(arg0)

        Copy another vector of the same class

        Args:
            arg0 ({cls}): The vector to copy

        4. __init__(arg0)

        Create a vector of the items of an iterable, each converted to the element type

        Args:
            arg0 (Iterable): Numbers, each converted to the element type
        """),
    "__len__": _text("""\
        __len__()

        Return the number of items

        Returns:
            int
        """),
    "__bool__": _text("""\
        __bool__()

        Return whether the vector holds any item

        Returns:
            bool
        """),
    "__getitem__": _text("""\
        __getitem__(s) -> {cls}
        __getitem__(arg0) -> {element}

        1. __getitem__(s)

        Return a new vector of the items a slice selects

        Args:
            s (slice): The slice of items to copy

        Returns:
            {cls}

        2. __getitem__(arg0)

        Return the item at an index

        Args:
            arg0 (int): The item's index; a negative index counts from the end

        Returns:
            {element}
        """),
    "__setitem__": _text("""\
        __setitem__(arg0, arg1) -> None
        __setitem__(arg0, arg1) -> None

        1. __setitem__(arg0, arg1)

        Assign the item at an index

        Args:
            arg0 (int): The item's index; a negative index counts from the end
            arg1 ({element}): The new value

        2. __setitem__(arg0, arg1)

        Assign the items a slice selects, from a vector of as many items

        Args:
            arg0 (slice): The slice of items to replace
            arg1 ({cls}): A vector of as many items as the slice selects
        """),
    "__delitem__": _text("""\
        __delitem__(arg0) -> None
        __delitem__(arg0) -> None

        1. __delitem__(arg0)

        Delete the item at an index

        Args:
            arg0 (int): The item's index; a negative index counts from the end

        2. __delitem__(arg0)

        Delete the items a slice selects

        Args:
            arg0 (slice): The slice of items to delete
        """),
    "__iter__": _text("""\
        __iter__()

        Return an iterator over the items

        Returns:
            Iterator[{element}]
        """),
    "__contains__": _text("""\
        __contains__(x)

        Return whether an item equals x

        Args:
            x ({element}): The value to look for

        Returns:
            bool
        """),
    "__eq__": _text("""\
        __eq__(arg0)

        Return whether both vectors hold equal items in the same order

        Args:
            arg0 ({cls}): The vector to compare with

        Returns:
            bool
        """),
    "__ne__": _text("""\
        __ne__(arg0)

        Return whether the vectors differ in length or in any item

        Args:
            arg0 ({cls}): The vector to compare with

        Returns:
            bool
        """),
    "__repr__": _text("""\
        __repr__()

        Return the class's name and the items in square brackets

        Returns:
            str
        """),
    "append": _text("""\
        append(x)

        Add an item to the end of the list

        Args:
            x ({element}): The value to add
        """),
    "extend": _text("""\
        extend(L) -> None
        extend(L) -> None

        1. extend(L)

        Extend the list by appending all the items in the given list

        Args:
            L ({cls}): The vector whose items to add

        2. extend(L)

        Extend the list by appending all the items in the given list

        Args:
            L (Iterable): Numbers to add, each converted to the element type
        """),
    "insert": _text("""\
        insert(i, x)

        Insert an item before index i

        Args:
            i (int): The index to insert before; a negative index counts from the end
            x ({element}): The value to insert
        """),
    "pop": _text("""\
        pop() -> {element}
        pop(i) -> {element}

        1. pop()

        Remove and return the last item

        Returns:
            {element}

        2. pop(i)

        Remove and return the item at index i

        Args:
            i (int): The item's index; a negative index counts from the end

        Returns:
            {element}
        """),
    "remove": _text("""\
        remove(x)

        Remove the first item equal to x; ValueError when there is none

        Args:
            x ({element}): The value to remove
        """),
    "count": _text("""\
        count(x)

        Return the number of items equal to x

        Args:
            x ({element}): The value to count

        Returns:
            int
        """),
    "clear": _text("""\
        clear()

        Remove every item
        """),
    "__reduce_ex__": _text("""\
        __reduce_ex__(protocol)

        Return how pickle rebuilds the vector: the elements' bytes, or from protocol 5 on a buffer over the elements, which pickle may hand out of band

        Args:
            protocol (int): The pickle protocol

        Returns:
            tuple
        """),
    "__setstate__": _text("""\
        __setstate__(state)

        Restore the elements (and attributes) that __reduce_ex__ saved

        Args:
            state (object): The state that __reduce_ex__ returned
        """),
    "__copy__": _text("""\
        __copy__()

        Return a new vector of the same class with the same items

        Returns:
            {cls}
        """),
    "__deepcopy__": _text("""\
        __deepcopy__(memo)

        Return a new vector of the same class with the same items

        Args:
            memo (dict): The copy module's record of the objects already copied

        Returns:
            {cls}
        """),
}


def vector_method_doc(kind, name):
    """The __doc__ of method `name` of the vector class `kind` (a VectorType)."""
    return VECTOR_METHOD_DOCS[name].format(cls=f"vantor_pybind.{kind.name}", element=kind.element)
