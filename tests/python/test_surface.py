"""The vectors and functions as Python's own tools see them: signatures that
inspect and help() read, membership as a list of the same numbers answers
it, the MutableSequence methods, and a repr that stays short."""
import array
import collections.abc
import decimal
import fractions
import inspect
import pydoc
import re
import sys

import numpy as np
import pytest

from conftest import stub_methods
from facts import FUNCTIONS, PYPY, PYPY_NO_METHOD_DOCS, VECTOR_TYPE_IDS, VECTOR_TYPES

# What inspect.signature gives for each function.
FUNCTION_SIGNATURES = {
    "hello": "(name)",
    "multiply_by_scalar_double": "(vec, scalar)",
    "multiply_by_scalar_int": "(vec, scalar)",
    "multiply_by_scalar_size_t": "(vec, scalar)",
    "get_vantor_version": "()",
}


@pytest.fixture(params=VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def kind(request):
    return request.param


def test_functions_introspect_and_keep_their_doc_texts(vp):
    for name, signature in FUNCTION_SIGNATURES.items():
        function = getattr(vp, name)
        assert str(inspect.signature(function)) == signature, name
        # The interpreter takes the text signature off the doc text it shows.
        assert function.__doc__ == FUNCTIONS[name].doc, name


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
def test_methods_of_several_forms_refuse_inspect_with_value_error(vp, kind, stub_tree):
    # A method of one form introspects as its stub declares it
    # (test_stubs.py); one of several, as the stub's overloads count them, has
    # no one signature to give.  __init__ gives the one a list's gives.
    cls = getattr(vp, kind.name)
    several = {name for name, definitions in stub_methods(stub_tree, kind.name).items() if len(definitions) > 1}
    # An item or a slice, whichever the subscript is.
    assert several >= {"__getitem__", "__setitem__", "__delitem__"}
    for name in several - {"__init__"}:
        with pytest.raises(ValueError):  # never a TypeError, which tools that ask do not expect
            inspect.signature(getattr(cls, name))
    assert str(inspect.signature(cls.__init__)) == "(self, iterable=(), /)"
    # The stub spells index()'s end as "...": a list's, the largest index.
    assert inspect.signature(cls.index).parameters["stop"].default == sys.maxsize


@pytest.mark.skipif(PYPY and sys.version_info >= (3, 11),
                    reason="PyPy 3.11's inspect reads no class __text_signature__ and PyPy's __init__ descriptor "
                           "carries none: inspect.signature(VectorDouble) raises ValueError there")
def test_classes_introspect_as_their_init_and_subclasses_as_theirs(vp, kind):
    cls = getattr(vp, kind.name)

    class Plain(cls):
        pass

    class Labelled(cls):
        def __init__(self, items, label):
            super().__init__(items)

    assert str(inspect.signature(cls)) == str(inspect.signature(Plain)) == "(iterable=(), /)"
    assert str(inspect.signature(Labelled)) == "(items, label)"
    assert cls.__doc__.startswith("A list of ")  # the signature is not part of the doc


@pytest.mark.parametrize("callable_name, header, doc", [
    ("multiply_by_scalar_int", r"multiply_by_scalar_int\(vec, scalar\)", r"multiply_by_scalar_int\(vec, scalar\)"),
    ("VectorDouble.insert", r"insert\(self, index, value, /\)", r"insert\(index, value\)\n\s*\n\s*Insert an item"),
])
@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
def test_help_shows_the_signature_then_the_google_style_doc(vp, callable_name, header, doc):
    target = vp
    for part in callable_name.split("."):
        target = getattr(target, part)
    text = pydoc.plain(pydoc.render_doc(target))
    assert re.search(rf"^{header}.*\n    {doc}", text, re.MULTILINE), text


# Values to look for, of every kind a caller may hand over: array.array,
# which holds the same numbers, answers as a list of them would.
PROBES = [
    "a", None, b"1", [1], (), 2**40, -1, 2**63, 2**64, 2**64 - 1, 2**1024, 2.5, 2.0, 7.0, float("nan"),
    float("inf"), True, False, np.int64(7), np.uint64(2**64 - 1), np.float64(1.5), np.float32(1.5),
    np.float32(2.0), decimal.Decimal("0.1"), decimal.Decimal("1.5"), fractions.Fraction(3, 2), 1 + 0j,
]


@pytest.mark.parametrize("x", PROBES, ids=repr)
def test_membership_count_index_and_remove_answer_as_for_a_list(vp, kind, x):
    items = kind.samples + [0.1 if kind.format == "d" else 2, 2.0 if kind.format == "d" else 0]
    vec, model = getattr(vp, kind.name)(items), array.array(kind.typecode, items)
    assert (x in vec, vec.count(x)) == (x in model, model.count(x))
    if x in model:
        assert vec.index(x) == model.index(x)
        vec.remove(x)
        model.remove(x)
    else:
        for call in (vec.index, vec.remove):
            with pytest.raises(ValueError, match=r"^vector\.\w+\(x\): x not in vector$"):
                call(x)
    assert list(vec) == list(model)


def test_looking_for_a_value_runs_only_its_own_conversion(vp):
    # An __index__ runs once, before the vector is read; what it does to
    # the vector is seen.
    vec = vp.VectorInt([1, 2, 3])

    class Clears:
        def __index__(self):
            vec.clear()
            return 1

    assert (Clears() in vec, len(vec)) == (False, 0)


def test_vectors_are_mutable_sequences(vp, kind):
    vec = getattr(vp, kind.name)(kind.samples)
    assert isinstance(vec, collections.abc.MutableSequence)
    assert issubclass(getattr(vp, kind.name), collections.abc.Sequence)


def test_index_reverse_iadd_and_reversed_act_as_on_a_list(vp, kind):
    cls = getattr(vp, kind.name)
    items = kind.samples * 2
    vec, model = cls(items), list(items)
    for args in [(items[1],), (items[1], 2), (items[1], -2), (items[2], 0, 3), (items[0], -100, 100),
                 (items[0], 2**100), (items[0], 1, -(2**100))]:
        try:
            expected = model.index(*args)
        except ValueError:
            with pytest.raises(ValueError):
                vec.index(*args)
        else:
            assert vec.index(*args) == expected, args
    assert list(reversed(vec)) == list(reversed(model))
    same = vec
    vec += (x for x in kind.samples[:1])
    vec += cls(kind.samples)
    model += kind.samples[:1] + kind.samples
    assert vec is same and list(vec) == model
    vec.reverse()
    model.reverse()
    assert list(vec) == model


def test_reverse_iterator_follows_the_vector_as_a_lists_does(vp):
    vec, model = vp.VectorInt([1, 2, 3, 4]), [1, 2, 3, 4]
    backward, model_backward = reversed(vec), reversed(model)
    assert (next(backward), next(model_backward)) == (4, 4)
    assert (backward.__length_hint__(), model_backward.__length_hint__()) == (3, 3)
    del vec[-2:], model[-2:]
    assert (list(backward), list(model_backward)) == ([], [])
    vec.append(9)
    assert list(backward) == []


def test_reversing_and_slice_assignment_keep_the_length_and_go_ahead_while_exported(vp):
    vec = vp.VectorDouble([1.0, 2.0, 3.0])
    with memoryview(vec) as view:
        vec.reverse()
        vec[0:2] = [5.0, 6.0]
        vec[::2] = (x for x in (7.0, 8.0))
        with pytest.raises(BufferError):
            vec += [1.0]
        assert view.tolist() == [7.0, 6.0, 8.0]


@pytest.mark.parametrize("size, text", [
    (1000, None),
    (1001, "VectorInt[0, 1, 2, ..., 998, 999, 1000]"),
    (10**6, "VectorInt[0, 1, 2, ..., 999997, 999998, 999999]"),
])
def test_repr_of_a_long_vector_shows_its_ends(vp, size, text):
    vec = vp.VectorInt(np.arange(size, dtype=np.int32))
    expected = text or "VectorInt[" + ", ".join(map(str, range(size))) + "]"
    assert repr(vec) == expected


# The classes' __signature__ descriptor, given what any caller may pass it:
# an owner that is no type, a built-in type, a class it was copied into.
SIGNATURE_DESCRIPTOR_CALLERS = """
import inspect
import vantor_pybind as vp
descriptor = vp.VectorDouble.__dict__["__signature__"]
try:
    descriptor.__get__(None, 5)
except TypeError as error:
    print("TypeError")
print(descriptor.__get__(None, int), descriptor.__get__(None, object), descriptor.__get__(vp.VectorDouble(), None))
def seen(cls):
    try:
        return str(inspect.signature(cls))
    except (TypeError, ValueError) as error:
        return type(error).__name__
for base in (object, int):
    with_descriptor = type("WithDescriptor", (base,), {"__signature__": descriptor})
    print(seen(with_descriptor) == seen(type("Without", (base,), {})))
"""


def test_the_class_signature_descriptor_answers_any_owner():
    import subprocess
    import sys

    result = subprocess.run([sys.executable, "-c", SIGNATURE_DESCRIPTOR_CALLERS],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.splitlines() == ["TypeError", "None None None", "True", "True"]
