"""VectorDouble, VectorInt, VectorULongInt: list behaviour and the buffer protocol.

Bad input to the vector types: test_bad_input.py.
"""
import array
import re
import sys

import numpy as np
import pytest

from conftest import generated_signatures, stub_methods
from facts import (PYPY, PYPY_NO_METHOD_DOCS, PYPY_SEQUENCE_SLOTS_FIRST, VECTOR_TYPE_IDS,
                   VECTOR_TYPES, collect_released_exports, resize_refused)

# (type name, buffer format, numpy dtype, array typecode, sample values)
TYPES = [
    ("VectorDouble", "d", np.float64, "d", [1.5, -2.0, 3.25]),
    ("VectorInt", "i", np.int32, "i", [7, -8, 2**31 - 1]),
    ("VectorULongInt", "Q", np.uint64, "Q", [7, 0, 2**64 - 1]),
]
TYPE_IDS = [t[0] for t in TYPES]


@pytest.fixture(params=TYPES, ids=TYPE_IDS)
def kind(request, vp):
    name, fmt, dtype, typecode, values = request.param
    return getattr(vp, name), fmt, dtype, typecode, values


def methods(stub_tree, cls):
    """The names of the class's methods that pybind11 binds, as the stub
    declares them (which are the class's own: test_stubs.py)."""
    return [name for name in stub_methods(stub_tree, cls.__name__) if name != "__buffer__"]


def generated_forms(cls, name):
    """The parameters, with their defaults' text or None, of each overload
    pybind11 generated for method `name`, in the order it tries them."""
    forms = []
    for signature in generated_signatures(cls if name == "__init__" else getattr(cls(), name)):
        params = signature[1:signature.rindex(") -> ")].split(", ")
        forms.append([(param.partition(": ")[0], param.partition(" = ")[2] or None)
                      for param in params if param != "/" and not param.startswith("self: ")])
    return forms


def doc_forms(name, doc):
    """The parameters, with their defaults' text or None, of each form the
    doc shows: its numbered forms, or its first line for a method of one."""
    headers = re.findall(rf"^\d+\. {re.escape(name)}\((.*)\)$", doc, re.MULTILINE)
    if not headers:
        headers = [re.fullmatch(rf"{re.escape(name)}\((.*)\)", doc.split("\n", 1)[0])[1]]
    return [[(param.partition("=")[0], param.partition("=")[2] or None) for param in header.split(", ") if param]
            for header in headers]


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_docs_number_the_forms_in_the_order_pybind11_tries_them(vp, kind, stub_tree):
    # The doc of each method shows its forms as the binding tries them, with
    # the defaults the binding gives (the types: test_stubs.py).
    cls = getattr(vp, kind.name)
    mismatched = {name: (generated_forms(cls, name), doc_forms(name, getattr(cls, name).__doc__))
                  for name in methods(stub_tree, cls)
                  if generated_forms(cls, name) != doc_forms(name, getattr(cls, name).__doc__)}
    assert mismatched == {}


def test_methods_are_exactly_the_list_interface(vp):
    for cls in (vp.VectorDouble, vp.VectorInt, vp.VectorULongInt):
        public = {name for name in dir(cls) if not name.startswith("_")}
        # A list's methods, and array.array's tolist().
        assert public == {"append", "clear", "copy", "count", "extend", "index", "insert", "pop", "remove",
                          "reverse", "tolist"}
        for dunder in ("__len__", "__bool__", "__getitem__", "__setitem__", "__delitem__", "__iter__",
                       "__reversed__", "__contains__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__",
                       "__repr__", "__iadd__", "__add__", "__mul__", "__rmul__", "__imul__", "__sizeof__"):
            assert dunder in vars(cls), (cls, dunder)


class PlainList(list):
    pass


@pytest.mark.parametrize("subclassed", [False, True], ids=["class", "subclass"])
def test_copy_is_a_new_vector_of_the_class_as_list_copy_is(kind, subclassed):
    # list is the model: copy() gives a list, for a subclass too, with the
    # items and none of the instance's attributes; the copy and the
    # original change apart.  (copy.copy keeps the subclass: test_pickling.py.)
    cls, fmt, dtype, typecode, values = kind
    model_cls, vec_cls = (PlainList, type("Mine", (cls,), {})) if subclassed else (list, cls)
    model, vec = model_cls(values), vec_cls(values)
    if subclassed:
        model.note = vec.note = "kept by copy.copy only"
    model_copy, vec_copy = model.copy(), vec.copy()
    assert type(model_copy) is list and type(vec_copy) is cls
    assert vec_copy.tolist() == model_copy == values and vec_copy is not vec
    assert not hasattr(model_copy, "note") and not hasattr(vec_copy, "note")
    for target in (model_copy, vec_copy):
        target.append(values[0])
        target[0] = values[1]
    for target in (model, vec):
        del target[1:]
    assert list(vec) == model == values[:1] and list(vec_copy) == model_copy == [values[1], *values[1:], values[0]]


def test_copy_of_an_exported_or_empty_vector_has_memory_of_its_own(kind):
    cls, fmt, dtype, typecode, values = kind
    vec = cls(values)
    view = np.asarray(vec)
    copied = vec.copy()
    copied.append(values[0])  # not held by the original's export
    view[0] = values[1]
    assert copied.tolist() == [*values, values[0]] and vec.tolist() == [values[1], *values[1:]]
    assert cls().copy() == cls() and type(cls().copy()) is cls


def test_copy_takes_no_argument_as_list_copy_takes_none(kind):
    cls = kind[0]
    vec = cls(kind[4])
    for call in (lambda c: c.copy(1), lambda c: c.copy(x=1)):
        with pytest.raises(TypeError):
            call([])
        with pytest.raises(TypeError):
            call(vec)
    assert vec.tolist() == kind[4]


def test_constructors(kind):
    cls, fmt, dtype, typecode, values = kind
    assert list(cls()) == []
    original = cls(values)
    copy = cls(original)
    assert list(copy) == values and copy is not original
    copy.append(values[0])
    assert list(original) == values
    assert list(cls(iter(values))) == values
    assert list(cls(tuple(values))) == values


def test_sequence_protocol(kind):
    cls, _, _, _, values = kind
    vec = cls(values)
    assert len(vec) == 3 and bool(vec) and not bool(cls())
    assert vec[0] == values[0] and vec[-1] == values[-1]
    with pytest.raises(IndexError):
        vec[3]
    with pytest.raises(IndexError):
        vec[-4]
    sliced = vec[1:]
    assert type(sliced) is cls and list(sliced) == values[1:]
    assert list(vec[::-1]) == values[::-1]
    vec[0] = values[1]
    assert vec[0] == values[1]
    with pytest.raises(IndexError):
        vec[5] = values[0]
    vec[0:2] = cls(values[1:3])
    assert list(vec) == [values[1], values[2], values[2]]
    vec[0:2] = cls(values)
    assert list(vec) == values + [values[2]]
    del vec[0:2]
    assert list(vec) == values[2:] * 2
    del vec[:]
    assert list(vec) == []
    with pytest.raises(IndexError):
        del vec[0]


# Bounds and steps at the ends of Py_ssize_t: one more step would pass the
# end of the index type, and the walk must still be defined (the sanitized
# run checks it).
EXTREME_SLICES = [
    slice(4, None, sys.maxsize), slice(2, 3, sys.maxsize), slice(None, None, -sys.maxsize),
    slice(-1, None, -sys.maxsize - 1), slice(sys.maxsize, -sys.maxsize - 1, -1),
    slice(-sys.maxsize - 1, sys.maxsize, 2), slice(1, None, sys.maxsize - 1),
]


@pytest.mark.parametrize("key", EXTREME_SLICES, ids=repr)
def test_extreme_slices_read_write_and_delete_as_on_a_list(kind, key):
    cls, values = kind[0], (kind[4] * 2)[:5]
    vec, model = cls(values), list(values)
    assert list(vec[key]) == model[key]
    replacement = list(reversed(model[key]))
    vec[key] = cls(replacement)
    model[key] = replacement
    assert list(vec) == model
    del vec[key]
    del model[key]
    assert list(vec) == model


def test_parameters_are_named_and_positional_only_as_a_lists_are(kind, stub_tree):
    cls, values = kind[0], kind[4]
    for name in methods(stub_tree, cls):
        for signature in generated_signatures(cls if name == "__init__" else getattr(cls(), name)):
            assert not re.search(r"\barg\d", signature), (name, signature)
    vec = cls(values)
    for call in (lambda: vec.append(value=values[0]), lambda: vec.pop(index=0),
                 lambda: vec.insert(index=0, value=values[0]), lambda: cls(iterable=values)):
        with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
            call()
    assert list(vec) == values


def test_iteration_contains_count_remove(kind):
    cls, _, _, _, values = kind
    vec = cls(values + values[:1])
    iterator = iter(vec)
    assert type(iterator).__name__ == "iterator"
    assert list(iterator) == values + values[:1]
    assert values[1] in vec and (values[0] + 1 if values[0] != values[2] else 0) not in cls(values[:1])
    assert vec.count(values[0]) == 2
    vec.remove(values[0])
    assert list(vec) == values[1:] + values[:1]
    with pytest.raises(ValueError):
        cls().remove(values[0])


def test_equality_and_hashing(kind):
    cls, _, _, _, values = kind
    assert cls(values) == cls(values)
    assert cls(values) != cls(values[:2])
    assert not (cls(values) != cls(values))
    with pytest.raises(TypeError):
        hash(cls(values))


def test_list_modifiers(kind):
    cls, _, _, _, values = kind
    vec = cls()
    vec.append(values[0])
    vec.extend(cls(values[1:]))
    vec.extend(iter(values[:1]))
    vec.insert(0, values[2])
    assert list(vec) == [values[2]] + values + values[:1]
    assert vec.pop() == values[0]
    assert vec.pop(0) == values[2]
    assert list(vec) == values
    vec.clear()
    assert list(vec) == []
    with pytest.raises(IndexError):
        vec.pop()


# Slice assignments as a list takes them: (key, how many items the source holds).
SLICE_ASSIGNMENTS = [
    (slice(1, 2), 3), (slice(2, 2), 1), (slice(1, 3), 0), (slice(3, 1), 2), (slice(-1, -3), 1),
    (slice(None), 0), (slice(None), 5), (slice(-100, 100), 2), (slice(100, None), 2), (slice(1, None, 1), 4),
    (slice(None, None, None), 1), (slice(None, None, -1), 3), (slice(1, None, 2), 1), (slice(5, 0, -2), 2),
    (slice(0, 0, 2), 0), (slice(sys.maxsize, -sys.maxsize - 1), 1),
]


@pytest.mark.parametrize("key, count", SLICE_ASSIGNMENTS, ids=repr)
@pytest.mark.parametrize("container", ["vector", "list", "generator"])
def test_slice_assignment_resizes_as_a_lists_does(kind, key, count, container):
    cls, values = kind[0], (kind[4] * 2)[:5]
    source = (values[::-1] * 2)[:count]
    vec, model = cls(values), list(values)
    given = {"vector": cls, "list": list, "generator": iter}[container](source)
    try:
        model[key] = source
    except ValueError as error:
        with pytest.raises(ValueError, match=f"^{re.escape(str(error))}$"):
            vec[key] = given
    else:
        vec[key] = given
    assert list(vec) == model


@pytest.mark.parametrize("index", [-100, -4, -3, -1, 0, 2, 3, 4, 100, sys.maxsize, -sys.maxsize - 1, 2**100])
def test_insert_clamps_its_index_as_a_lists_does(kind, index):
    cls, values = kind[0], kind[4]
    vec, model = cls(values), list(values)
    if index == 2**100:  # too large for an index: a TypeError, as the argument cannot convert
        with pytest.raises(TypeError):
            vec.insert(index, values[0])
        return
    vec.insert(index, values[0])
    model.insert(index, values[0])
    assert list(vec) == model


@pytest.mark.parametrize("left, right", [([], []), ([1], []), ([1, 2], [1, 2]), ([1, 2], [1, 3]), ([2], [1, 5]),
                                         ([1, 2, 0], [1, 2]), ([0], [0, 0])])
def test_concatenation_repetition_and_order_are_those_of_array(kind, left, right):
    # The control is array.array, a list-like type of numbers.
    cls, typecode = kind[0], kind[3]
    a, b = cls(left), cls(right)
    x, y = array.array(typecode, left), array.array(typecode, right)
    assert (a < b, a <= b, a == b, a != b, a > b, a >= b) == (x < y, x <= y, x == y, x != y, x > y, x >= y)
    joined = a + b
    assert type(joined) is cls and list(joined) == list(x + y) and list(a) == left
    # Any count with __index__, NumPy's integers too (on either side, as
    # for array.array); one too large for an index is an OverflowError, as
    # for them.
    with pytest.raises(OverflowError):
        a * -(2**100)
    for n in (-1, 0, 1, 3, -sys.maxsize, True) + (() if PYPY else (np.int64(2),)):
        expected = list(x * max(int(n), 0))
        assert list(a * n) == list(x * n) == expected
        assert list(n * a) == list(n * x) == expected
        same = a
        same *= n
        assert same is a and list(a) == expected
        a = cls(left)


@pytest.mark.skipif(PYPY, reason=PYPY_SEQUENCE_SLOTS_FIRST)
def test_an_ndarray_operand_is_numpys_to_answer(kind):
    # A vector's + and * defer to the other operand when it is not theirs,
    # so a NumPy array adds and multiplies element-wise, as with array.array.
    cls, dtype, values = kind[0], kind[2], kind[4]
    vec, arr = cls(values), np.array(values, dtype=dtype)
    for result, expected in [(vec + arr, arr + arr), (arr + vec, arr + arr), (vec * np.ones_like(arr), arr),
                             (np.ones_like(arr) * vec, arr), (vec * np.ones(1, dtype=dtype), arr)]:
        assert isinstance(result, np.ndarray) and np.array_equal(result, expected)
    assert list(vec) == values


def test_order_meets_nan_as_array_does(vp):
    nan = float("nan")
    for left, right in [([nan], [nan]), ([1.0, nan], [1.0, 5.0]), ([nan], [1.0, 2.0])]:
        a, b = vp.VectorDouble(left), vp.VectorDouble(right)
        x, y = array.array("d", left), array.array("d", right)
        assert (a < b, a <= b, a == b, a != b, a > b, a >= b) == (x < y, x <= y, x == y, x != y, x > y, x >= y)


def test_subclasses_add_repeat_and_compare_as_their_class(vp):
    # list's + and * of a subclass give a list: these give the vector class.
    class Labelled(vp.VectorInt):
        pass

    a, b = Labelled([1, 2]), vp.VectorInt([3])
    assert type(a + b) is type(b + a) is type(a * 2) is type(2 * a) is vp.VectorInt
    assert list(a + b) == [1, 2, 3] and list(b + a) == [3, 1, 2]
    assert a < b and b > a and not (a >= b)
    same = a
    a *= 2
    a += b
    assert a is same and type(a) is Labelled and list(a) == [1, 2, 1, 2, 3]


class CountedIndex:
    """An index whose __index__ counts its calls."""

    def __init__(self, index):
        self.index, self.calls = index, 0

    def __index__(self):
        self.calls += 1
        return self.index


# Each takes the sequence, the index and a value that the element converts:
# an int, which a VectorDouble converts in pybind11's second pass only, and
# a float for a VectorDouble.
SUBSCRIPT_CALLS = {
    "v[k] = int": lambda seq, k, values: seq.__setitem__(k, int(values[0])),
    "v[k] = float": lambda seq, k, values: seq.__setitem__(k, values[0]),
    "v.__setitem__(k, int)": lambda seq, k, values: type(seq).__setitem__(seq, k, int(values[0])),
    "v[k]": lambda seq, k, values: seq[k],
    "del v[k]": lambda seq, k, values: seq.__delitem__(k),
    "v.pop(k)": lambda seq, k, values: seq.pop(k),
    "v.insert(k, int)": lambda seq, k, values: seq.insert(k, int(values[0])),
    "v.index(x, k)": lambda seq, k, values: seq.index(seq[-1], k),
}


@pytest.mark.parametrize("call", SUBSCRIPT_CALLS.values(), ids=list(SUBSCRIPT_CALLS))
def test_an_index_runs_its_index_method_once_as_for_a_list(kind, call):
    cls, _, _, _, values = kind
    if cls.__name__ != "VectorDouble":
        values = [abs(int(v)) for v in values]
    counts = []
    for seq in (list(values), cls(values)):
        index = CountedIndex(1)
        call(seq, index, values)
        counts.append(index.calls)
    assert counts == [1, 1]


def test_keywords_reach_a_subclass_as_they_reach_a_lists(kind):
    """__init__ refuses keywords unless the subclass has a __new__ of its
    own, which took them, as list.__init__ does on CPython 3.13
    (test_list.test_keywords_in_subclass; 3.9's ignores them for any
    subclass)."""
    cls, _, _, _, values = kind

    class Plain(cls):
        pass

    assert list(Plain(values)) == values
    with pytest.raises(TypeError):
        Plain(sequence=())
    with pytest.raises(TypeError):
        Plain(values, newarg=3)

    # PyPy's list refuses the keyword even under a __new__ that took it.
    for base in ((cls,) if PYPY else (list, cls)):
        class WithInit(base):
            def __init__(self, seq, newarg=None):
                super().__init__(seq)
                self.newarg = newarg

        class WithNew(base):
            def __new__(cls, seq, newarg=None):
                self = super().__new__(cls, seq)
                self.newarg = newarg
                return self

        for subclass in (WithInit, WithNew):
            made = subclass(values, newarg=3)
            assert type(made) is subclass and list(made) == values and made.newarg == 3

        class AnyArguments(base):
            def __new__(cls, *args, **kwargs):
                return super().__new__(cls)

        # The keywords are ignored, not the positional arguments.
        assert list(AnyArguments(values, newarg=3)) == values
        with pytest.raises(TypeError):
            AnyArguments(values, values, newarg=3)


@pytest.mark.parametrize(
    "name, values, text",
    [
        ("VectorDouble", [1.5, 2.0], "VectorDouble[1.5, 2]"),
        ("VectorDouble", [1234567.0, 0.1 + 0.2, -0.0, 1e-7], "VectorDouble[1.23457e+06, 0.3, -0, 1e-07]"),
        ("VectorInt", [], "VectorInt[]"),
        ("VectorInt", [-2**31, 5], "VectorInt[-2147483648, 5]"),
        ("VectorULongInt", [2**64 - 1], "VectorULongInt[18446744073709551615]"),
    ],
)
def test_repr(vp, name, values, text):
    assert repr(getattr(vp, name)(values)) == text


def test_buffer_export_is_writable_and_in_place(kind):
    cls, fmt, _, _, values = kind
    vec = cls(values)
    view = memoryview(vec)
    assert (view.format, view.ndim, view.shape, view.readonly) == (fmt, 1, (3,), False)
    assert view.itemsize == 8 if fmt != "i" else view.itemsize == 4
    assert view.tolist() == values
    view[0] = values[1]
    assert vec[0] == values[1]


def test_numpy_asarray_shares_memory(kind):
    cls, _, dtype, _, values = kind
    vec = cls(values)
    arr = np.asarray(vec)
    assert arr.dtype == dtype and arr.tolist() == values
    arr[1] = 42
    assert vec[1] == 42


def test_vector_from_numpy_array_is_a_copy(kind):
    cls, _, dtype, _, values = kind
    arr = np.array(values, dtype=dtype)
    vec = cls(arr)
    assert list(vec) == values
    arr[0] = 9
    assert vec[0] == values[0]


def test_vector_from_strided_numpy_view(kind):
    cls, _, dtype, _, _ = kind
    arr = np.arange(6, dtype=dtype)
    assert list(cls(arr[::2])) == [0, 2, 4]
    assert list(cls(arr[::-1])) == [5, 4, 3, 2, 1, 0]


def test_vector_from_array_module(kind):
    cls, _, _, typecode, values = kind
    assert list(cls(array.array(typecode, values))) == values


def test_array_module_reads_the_export(kind):
    cls, fmt, _, typecode, values = kind
    assert array.array(typecode, memoryview(cls(values)).tobytes()).tolist() == values


def test_vector_from_zero_stride_buffer(kind):
    cls, _, dtype, _, values = kind
    assert list(cls(np.broadcast_to(np.array(values[:1], dtype=dtype), (4,)))) == values[:1] * 4


RESIZES = {
    "append": lambda vec, item: vec.append(item),
    "extend": lambda vec, item: vec.extend([item] * 100),
    "insert": lambda vec, item: vec.insert(0, item),
    "pop": lambda vec, item: vec.pop(),
    "remove": lambda vec, item: vec.remove(item),
    "clear": lambda vec, item: vec.clear(),
    "del item": lambda vec, item: vec.__delitem__(0),
    "del slice": lambda vec, item: vec.__delitem__(slice(None)),
    "slice assignment of another length": lambda vec, item: vec.__setitem__(slice(1, 2), [item, item]),
    "*=": lambda vec, item: vec.__imul__(2),
}


@pytest.mark.parametrize("resize", RESIZES.values(), ids=list(RESIZES))
def test_resizing_waits_for_every_export_to_be_released(kind, resize):
    # Resizing may move the elements: an export would then point at
    # released storage.  Item and slice assignment keep them in place.
    cls, _, _, _, values = kind
    vec = cls(values)
    first, second = memoryview(vec), memoryview(vec)
    with pytest.raises(BufferError) as refused:
        resize(vec, values[0])
    # CPython's words for a resize refused, then what holds the buffer and the way out.
    assert str(refused.value) == resize_refused(cls.__name__)
    first.release()
    with pytest.raises(BufferError):
        resize(vec, values[0])
    vec[0] = values[1]
    vec[1:] = cls(values[1:])
    assert second.tolist() == [values[1]] + values[1:]
    second.release()
    collect_released_exports()
    resize(vec, values[1])  # no export left


@pytest.mark.skipif(PYPY, reason="NumPy on PyPy never lets go of an array's export, even once the array is collected")
def test_numpy_array_holds_an_export_until_it_is_gone(kind):
    cls, _, _, _, values = kind
    vec = cls(values)
    arr = np.asarray(vec)
    with pytest.raises(BufferError):
        vec.extend(cls(values * 100))
    assert arr.tolist() == values
    del arr
    collect_released_exports()
    vec.extend(cls(values))
    assert list(vec) == values * 2


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
def test_resizing_methods_keep_their_documentation_and_argument_errors(kind):
    cls = kind[0]
    assert "Add an item to the end of the list" in cls.append.__doc__
    assert "Extend the list by appending all the items of an iterable" in cls.extend.__doc__
    with pytest.raises(TypeError, match=r"^append\(\): incompatible function arguments"):
        cls().append()
    # A value no element can hold is named, with what the vector holds.
    with pytest.raises(TypeError, match=r"^the value given to \w+\.append\(\): 'x' \(str\) cannot be stored in a "):
        cls().append("x")


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_class_doc_names_the_format_and_its_example_runs(vp, kind):
    import doctest

    cls = getattr(vp, kind.name)
    assert f'buffer of format "{kind.format}"' in " ".join(cls.__doc__.split())
    finder, runner = doctest.DocTestFinder(), doctest.DocTestRunner()
    for test in finder.find(cls, kind.name, globs={"vantor_pybind": vp}):
        runner.run(test)
    assert (runner.failures, runner.tries) == (0, 2)


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_subclass_instances_export_and_guard_their_buffer(vp, kind):
    sub = type("Sub", (getattr(vp, kind.name),), {})
    vec = sub(kind.samples)
    view = memoryview(vec)
    assert (view.format, view.tolist()) == (kind.format, kind.samples)
    with pytest.raises(BufferError):
        vec.append(kind.samples[0])
    view.release()
    collect_released_exports()
    vec.append(kind.samples[0])
    assert np.asarray(vec).tolist() == kind.samples + kind.samples[:1]
