"""CPython's own generic sequence tests, run against each vector type.

The suites come from the running interpreter's `test` package, never from
this tree: `test.seq_tests.CommonTest` and `test.list_tests.CommonTest`
take the type under test as `type2test`; the list-like tests of
`test.test_array` (the class of the element type: DoubleTest, IntTest,
UnsignedLongLongTest) build their arrays as `array.array(self.typecode,
...)`, so their functions run with `array` bound to a stand-in whose
`array` builds the type under test.  Each suite runs against every vector
type and, through the same adapter, against `array.array` of the same
element type: the control, which shows that a verdict is about the type and
not about the adapter.

Every test runs and passes but those listed in CANNOT_APPLY: the test
stores what a sequence of numbers cannot hold, or checks a rule that is
list's or array's alone.
"""
import array
import importlib
import importlib.util
import sys
import types
import unittest

import pytest

from facts import VECTOR_TYPES

SUITES = ("seq_tests", "list_tests", "test_array")

# test_array's concrete classes for the element types of the vectors.
ARRAY_TESTS = {"d": "DoubleTest", "i": "IntTest", "Q": "UnsignedLongLongTest"}

# The targets, by the names the tables use.
VECTORS = frozenset(t.name for t in VECTOR_TYPES)
ARRAYS = frozenset(f"array_{t.typecode}" for t in VECTOR_TYPES)
EVERY = VECTORS | ARRAYS
UNSIGNED = frozenset({"VectorULongInt", "array_Q"})

# Why a test cannot apply, by what it does.
STRINGS = "stores strings as items (type2test('spam'), ['two', 'elements'])"
OBJECTS = "stores objects that are not numbers as items (ALWAYS_EQ, NEVER_EQ, comparison probes, itself)"
NEGATIVE = "stores negative numbers, which the unsigned element type cannot hold"
LIST_EQUAL = "compares the sequence with a list, which only a list equals (array('i', [0]) != [0] too)"
LIST_REPR = "checks list's repr, [0, 1]"
LIST_MESSAGE = "checks list's own message, 'list indices must be integers or slices'"
LIST_COPY_SORT = "calls copy() or sort(), list methods that the vectors, as array, leave out"
ARRAY_REPR = "checks array's repr, array('d', [...]), which eval() reads back"
ARRAY_METHODS = ("calls array's own methods or attributes (typecode, itemsize, buffer_info, byteswap, tobytes, "
                 "frombytes, tolist, fromlist, tofile, fromfile)")
ARRAY_TYPECODES = "expects TypeError for an array of another typecode; list, and the vectors, take any iterable"
ARRAY_FORMAT = ("builds from an array('b'): a vector takes a buffer of its own format only "
                "(TypeError 'Format mismatch')")
ARRAY_MESSAGE = "checks array's own message, 'cannot use a str to initialize an array'"
ARRAY_PICKLE = "checks array's own pickle form (__reduce_ex__ returns array.array or array._array_reconstructor)"
ARRAY_NEW = ("a subclass fills itself in __new__, as array's does, and never calls __init__, which a "
             "vector's subclass must")
ARRAY_SLICE = "assigns a list to a slice, where array takes only an array"
ARRAY_INIT = "calls __init__ again to refill the sequence: array has no __init__"

# {suite: {test: {targets: reason}}}: the tests that cannot apply to the
# targets named, with the reason (the first entry that names the target).
# list_tests.CommonTest derives from seq_tests.CommonTest: the entries of
# seq_tests hold for list_tests too.
SEQUENCE_CANNOT_APPLY = {
    "test_add": {UNSIGNED: NEGATIVE},
    "test_addmul": {UNSIGNED: NEGATIVE},
    "test_constructors": {EVERY: STRINGS},
    "test_contains_fake": {EVERY: OBJECTS},
    "test_contains_order": {EVERY: OBJECTS},
    "test_count": {EVERY: OBJECTS},
    "test_iadd": {EVERY: STRINGS},
    "test_index": {UNSIGNED: NEGATIVE, EVERY: OBJECTS},
}
CANNOT_APPLY = {
    "seq_tests": SEQUENCE_CANNOT_APPLY,
    "list_tests": {
        **SEQUENCE_CANNOT_APPLY,
        "test_clear": {EVERY: LIST_EQUAL},
        "test_copy": {EVERY: LIST_COPY_SORT},
        "test_delitem": {EVERY: LIST_EQUAL},
        "test_extend": {EVERY: STRINGS},
        "test_extendedslicing": {UNSIGNED: NEGATIVE, ARRAYS: ARRAY_SLICE, EVERY: STRINGS},
        "test_init": {ARRAYS: ARRAY_INIT},
        "test_insert": {UNSIGNED: NEGATIVE, EVERY: LIST_EQUAL},
        "test_pop": {UNSIGNED: NEGATIVE, EVERY: LIST_EQUAL},
        "test_print": {EVERY: OBJECTS},
        "test_remove": {EVERY: LIST_EQUAL},
        "test_repr": {EVERY: LIST_REPR},
        "test_repr_deep": {EVERY: OBJECTS},
        "test_reverse": {UNSIGNED: NEGATIVE, EVERY: LIST_EQUAL},
        "test_reversed": {EVERY: LIST_EQUAL},
        "test_set_subscript": {ARRAYS: ARRAY_SLICE},
        "test_setitem": {EVERY: LIST_MESSAGE},
        "test_setslice": {EVERY: LIST_EQUAL},
        "test_slice": {EVERY: STRINGS},
        "test_slice_assign_iterator": {ARRAYS: ARRAY_SLICE},
        "test_sort": {EVERY: LIST_COPY_SORT},
        # Before CPython 3.14, these two index a plain list.
        **({"test_getitem_error": {EVERY: LIST_MESSAGE}, "test_setitem_error": {EVERY: LIST_MESSAGE}}
           if sys.version_info >= (3, 14) else {}),
    },
    "test_array": {
        "test_buffer": {VECTORS: ARRAY_METHODS},
        "test_buffer_info": {VECTORS: ARRAY_METHODS},
        "test_byteswap": {VECTORS: ARRAY_METHODS},
        "test_clear": {VECTORS: ARRAY_METHODS},
        "test_constructor": {VECTORS: ARRAY_METHODS},
        "test_extend": {VECTORS: ARRAY_TYPECODES},
        "test_filewrite": {VECTORS: ARRAY_METHODS},
        "test_frombytearray": {VECTORS: ARRAY_FORMAT},
        "test_fromfile_ioerror": {VECTORS: ARRAY_METHODS},
        "test_initialize_with_unicode": {VECTORS: ARRAY_MESSAGE},
        "test_iterator_pickle": {VECTORS: ARRAY_METHODS},
        "test_overflow": {VECTORS: ARRAY_METHODS},
        "test_reduce_ex": {EVERY: ARRAY_PICKLE},
        "test_repr": {VECTORS: ARRAY_REPR},
        "test_setslice": {VECTORS: ARRAY_TYPECODES},
        "test_sizeof_with_buffer": {VECTORS: ARRAY_METHODS},
        "test_subclassing": {VECTORS: ARRAY_NEW},
        "test_tofrombytes": {VECTORS: ARRAY_METHODS},
        "test_tofromfile": {VECTORS: ARRAY_METHODS},
        "test_tofromlist": {VECTORS: ARRAY_METHODS},
        "test_weakref": {VECTORS: ARRAY_METHODS},
    },
}



def load_suites():
    """The suites' modules, or the reason they cannot be had: Debian splits
    the `test` package out of its CPython (libpython3.X-testsuite)."""
    for name in SUITES:
        if importlib.util.find_spec("test") is None or importlib.util.find_spec(f"test.{name}") is None:
            return None, (f"CPython {sys.version_info[0]}.{sys.version_info[1]} ({sys.executable}) has no "
                          f"test.{name}: its test package is not installed "
                          f"(Debian: libpython{sys.version_info[0]}.{sys.version_info[1]}-testsuite)")
    return {name: importlib.import_module(f"test.{name}") for name in SUITES}, None


class Target:
    """A type under test: a vector type, or array.array of a typecode."""

    def __init__(self, name, typecode, kind):
        self.name = name
        self.typecode = typecode
        self.kind = kind  # the class of its instances

    def make(self, typecode, *args):
        """An instance, built as `array.array(typecode, *args)` would be;
        an array of another typecode (test_array's "bad typecode") stays an
        array."""
        if self.kind is array.array or typecode != self.typecode:
            return array.array(typecode, *args)
        return self.kind(*args)

    def sequence_type(self):
        """The class the generic suites take as type2test: the vector type
        itself, or array.array with the typecode bound (a class of this
        module, so that its instances pickle)."""
        if self.kind is not array.array:
            return self.kind
        if self.name not in globals():
            typecode = self.typecode

            class BoundArray(array.array):
                def __new__(cls, *args):
                    # array's pickles call the class with the typecode first.
                    if len(args) == 2 and args[0] == typecode:
                        args = args[1:]
                    return super().__new__(cls, typecode, *args)

            BoundArray.__name__ = BoundArray.__qualname__ = self.name
            BoundArray.__module__ = __name__
            globals()[self.name] = BoundArray
        return globals()[self.name]

    def array_module(self):
        """The stand-in for the array module that test_array's functions see."""
        module = types.ModuleType("array")
        module.__dict__.update(array.__dict__)
        module.array = module.ArrayType = ArrayStandIn(self)
        return module


class ArrayStandIn:
    """What `array.array` is to test_array's functions: called, it builds
    the type under test; isinstance() checks for that type; a class
    statement that derives from it derives from the type under test (for a
    vector, with a constructor that takes and drops a leading typecode);
    other attributes are the base's."""

    def __init__(self, target):
        self.target = target
        if target.kind is array.array:
            self.base = array.array
        else:
            class TypecodeFirst(target.kind):
                def __init__(self, typecode, *args):
                    super().__init__(*args)

            TypecodeFirst.__name__ = TypecodeFirst.__qualname__ = target.name
            self.base = TypecodeFirst
        # array.array.__new__(cls, ...) in a subclass's __new__.
        self.__new__ = self.base.__new__

    def __call__(self, typecode, *args):
        return self.target.make(typecode, *args)

    def __instancecheck__(self, obj):
        return isinstance(obj, self.target.kind)

    def __mro_entries__(self, bases):
        return (self.base,)

    def __getattr__(self, name):
        return getattr(self.base, name)

    def __repr__(self):
        return f"<array.array standing for {self.target.name}>"


def rebound(function, module_globals):
    """`function` with `module_globals` as its globals."""
    copy = types.FunctionType(function.__code__, module_globals, function.__name__, function.__defaults__,
                              function.__closure__)
    copy.__kwdefaults__ = function.__kwdefaults__
    copy.__qualname__ = function.__qualname__
    copy.__dict__.update(function.__dict__)
    return copy


def exclusions(suite, target):
    """{test: why it is skipped} for `suite` against `target`."""
    skipped = {}
    for test, reasons in CANNOT_APPLY.get(suite, {}).items():
        for targets, reason in reasons.items():
            if target.name in targets:
                skipped[test] = f"cannot apply: {reason}"
                break
    return skipped


def suite_class(modules, suite, target, skipped):
    """The TestCase class of `suite` for `target`, the tests of `skipped`
    skipped with their reasons."""
    module = modules[suite]
    if suite == "test_array":
        base = getattr(module, ARRAY_TESTS[target.typecode])
        module_globals = dict(vars(module), array=target.array_module())
        namespace = {}
        for cls in reversed(base.__mro__):
            if cls.__module__ == module.__name__:
                for key, value in vars(cls).items():
                    if isinstance(value, types.FunctionType):
                        namespace[key] = rebound(value, module_globals)
    else:
        base = module.CommonTest
        namespace = {"type2test": target.sequence_type()}
    for test, reason in skipped.items():
        if hasattr(base, test):
            namespace[test] = unittest.skip(reason)(getattr(base, test))
    name = f"Test_{suite}_{target.name}"
    namespace["__qualname__"] = name
    namespace["__module__"] = __name__
    return type(name, (base,), namespace)


def targets(vector_classes):
    for vector_type in VECTOR_TYPES:
        yield Target(vector_type.name, vector_type.typecode, vector_classes[vector_type.name])
        yield Target(f"array_{vector_type.typecode}", vector_type.typecode, array.array)


def generate(modules, vector_classes):
    """{class name: TestCase class} of every suite and target."""
    classes = {}
    for target in targets(vector_classes):
        for suite in SUITES:
            cls = suite_class(modules, suite, target, exclusions(suite, target))
            classes[cls.__name__] = cls
    return classes


MODULES, MISSING = load_suites()
if MODULES is None:
    pytest.skip(MISSING, allow_module_level=True)


def _vector_classes():
    import vantor_pybind

    return {t.name: getattr(vantor_pybind, t.name) for t in VECTOR_TYPES}


globals().update(generate(MODULES, _vector_classes()))
