"""What the Python-surface fuzz harnesses share: decoding the fuzz input
into values, the vector kinds, the list model's element rules, and the
checks every harness makes after an operation.

The harnesses run under atheris (libFuzzer driving Python) against the
module built with the `pyfuzz` preset, so that the module's own edges and
comparisons guide the fuzzer; scripts/pyfuzz.sh runs them.  A harness
fails by raising (AssertionError for a broken oracle) or by a sanitizer
report; every other exception is an outcome that it compares.

The list operations are held to list semantics: slice assignment of any
length, insert at any index, `+`, `*` and the order answer as a list's do,
or raise as a list's would, with the vector as it was.
"""
import gc
import math
import struct
import sys

import atheris

import vantor_pybind as vp


# Errors that a bad argument may raise, the vector and a list not always
# choosing the same one (a list says IndexError for l[2**100] and
# OverflowError for l.pop(2**100)); conversion errors are TypeError for a
# method's argument and RuntimeError inside an iterable, or a class
# deriving from both.
ARGUMENT_ERRORS = (TypeError, RuntimeError, IndexError, OverflowError, ValueError, MemoryError)

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT64_MAX = 2**64 - 1

# Integers chosen for what they cross: the element ranges, Py_ssize_t, a
# double's exact integers, and values no machine integer holds.  Sizes a
# process could really allocate (2**30 to 2**59 elements) stay out: under
# AddressSanitizer a failed allocation ends the process instead of raising.
INTERESTING_INTS = [
    0, 1, -1, 2, -2, 3, 7, -7, 12, -12, 255, 256, -129, 2**15, 2**16,
    INT32_MAX, INT32_MIN, INT32_MAX + 1, INT32_MIN - 1, 2**32, 2**32 - 1,
    2**53, 2**53 + 1, -(2**53) - 1, 2**63 - 1, 2**63, -(2**63), -(2**63) - 1, UINT64_MAX, 2**64,
    sys.maxsize, -sys.maxsize - 1, sys.maxsize - 1, -sys.maxsize, 2**62, 2**100, -(2**100), 2**1024, -(2**1024),
]
INTERESTING_FLOATS = [
    0.0, -0.0, 0.5, -1.5, 2.5, 1e308, -1e308, 5e-324, float("inf"), float("-inf"), float("nan"),
    2.0**53, 2.0**63, 2.0**64, 1.7976931348623157e308, 3.0, -7.0,
]
BAD_ITEMS = ["1", None, [1.0], b"1", (), {}, object, 1j]


class Kind:
    """A vector class and the rule by which it stores an item."""

    def __init__(self, cls, fmt, low, high):
        self.cls, self.format, self.low, self.high = cls, fmt, low, high
        self.name = cls.__name__

    def store(self, item):
        """The element the vector stores for a plain item (an int, float or
        bool), or None when it holds none."""
        if self.format == "d":
            if isinstance(item, (int, float)):
                try:
                    return fresh_float(float(item))
                except OverflowError:
                    return None
            return None
        if isinstance(item, int) and self.low <= item <= self.high:
            return int(item)
        return None


KINDS = [
    Kind(vp.VectorDouble, "d", -math.inf, math.inf),
    Kind(vp.VectorInt, "i", INT32_MIN, INT32_MAX),
    Kind(vp.VectorULongInt, "Q", 0, UINT64_MAX),
]


def fresh_float(value):
    """`value` as a float object of its own: a list finds an item by
    identity before equality, the vector only by value (NaN is never
    found), so the model must not hold the very objects it is asked for."""
    return struct.unpack("d", struct.pack("d", value))[0]


def fresh_items(items):
    """A copy of a model's items that shares no float object with it."""
    return [fresh_float(x) if isinstance(x, float) else x for x in items]


def same_items(a, b):
    """Whether two sequences of elements are equal, NaN equal to NaN."""
    a, b = list(a), list(b)
    return len(a) == len(b) and all(x == y or (x != x and y != y) for x, y in zip(a, b))


class Decoder:
    """Values drawn from the fuzz input, an operation at a time."""

    def __init__(self, data):
        self.fdp = atheris.FuzzedDataProvider(data)

    def more(self):
        return self.fdp.remaining_bytes() > 0

    def number(self, low, high):
        return self.fdp.ConsumeIntInRange(low, high)

    def flag(self):
        return self.fdp.ConsumeBool()

    def pick(self, choices):
        return choices[self.fdp.ConsumeIntInRange(0, len(choices) - 1)]

    def kind(self):
        return self.pick(KINDS)

    def any_int(self):
        how = self.number(0, 3)
        if how == 0:
            return self.pick(INTERESTING_INTS)
        if how == 1:
            return self.fdp.ConsumeInt(self.number(1, 9))
        return self.number(-12, 12)

    def index(self):
        """An index: mostly near the vector's length, sometimes any int."""
        return self.number(-12, 12) if self.number(0, 3) else self.pick(INTERESTING_INTS)

    def bound(self):
        return None if self.number(0, 4) == 0 else self.index()

    def step(self):
        how = self.number(0, 5)
        if how == 0:
            return None
        if how == 1:
            return self.pick(INTERESTING_INTS)
        return self.pick([1, 2, 3, -1, -2, -3, 0, 5])

    def slice(self):
        return slice(self.bound(), self.bound(), self.step())

    def element(self, kind):
        """An item the vector holds (mostly), or one it refuses."""
        how = self.number(0, 9)
        if how <= 3:
            return self.number(-5, 5)
        if how == 4:
            return self.pick(INTERESTING_INTS)
        if how == 5:
            return self.fdp.ConsumeInt(8) if kind.format != "Q" else self.fdp.ConsumeIntInRange(0, UINT64_MAX)
        if how == 6:
            return self.fdp.ConsumeRegularFloat() if kind.format == "d" else self.number(kind.low // 2**16, 2**15)
        if how == 7:
            return self.pick(INTERESTING_FLOATS)
        if how == 8:
            return self.flag()
        return self.pick(BAD_ITEMS)

    def elements(self, kind, most=8):
        return [self.element(kind) for _ in range(self.number(0, most))]

    def good_elements(self, kind, most=8):
        """Items that the vector stores, converted as it stores them."""
        values = (kind.store(x) for x in self.elements(kind, most))
        return [v for v in values if v is not None]


def stored_all(kind, items):
    """The elements for every item, or None when one does not convert."""
    values = [kind.store(x) for x in items]
    return None if any(v is None for v in values) else values


class Outcome:
    """What a call did: ("returned", value) or ("raised", exception)."""

    def __init__(self, call):
        try:
            self.result = call()
            self.error = None
        except Exception as error:
            self.result = None
            self.error = error

    @property
    def raised(self):
        return self.error is not None

    def __repr__(self):
        return f"raised {self.error!r}" if self.raised else f"returned {self.result!r}"


def comparable(value):
    """A result as the model gives it: a vector or an iterator as a list."""
    if isinstance(value, tuple(k.cls for k in KINDS)):
        return list(value)
    return value


def same_result(a, b):
    a, b = comparable(a), comparable(b)
    if isinstance(a, list) and isinstance(b, list):
        return same_items(a, b)
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (a != a and b != b)
    return type(a) is type(b) and a == b


def check_step(name, vec, model_items, before, vector, model):
    """The oracle of one operation on `vec`, with the list model's outcome
    beside it.  `before` is the vector's items before the call.  Returns
    the items the model holds afterwards."""
    after = list(vec)
    if len(after) != len(vec):
        raise AssertionError(f"{name}: len {len(vec)} but {len(after)} items")
    if vector.raised:
        if not same_items(after, before):
            raise AssertionError(f"{name}: raised {vector.error!r} yet changed the vector {before} -> {after}")
        if model.raised:
            if not (type(vector.error) is type(model.error) or
                    (isinstance(vector.error, ARGUMENT_ERRORS) and isinstance(model.error, ARGUMENT_ERRORS))):
                raise AssertionError(f"{name}: vector {vector!r}, a list {model!r}")
            return before
        raise AssertionError(f"{name}: vector {vector!r}, a list {model!r} (list now {model_items})")
    if model.raised:
        raise AssertionError(f"{name}: vector {vector!r}, a list {model!r}; vector now {after}")
    if not same_result(vector.result, model.result):
        raise AssertionError(f"{name}: vector {vector!r}, a list {model!r}")
    if not same_items(after, model_items):
        raise AssertionError(f"{name}: vector now {after}, a list {model_items}")
    return model_items


def check_readable(vec, kind):
    """The vector is whole: its length, its items by iteration, by index and
    through an export agree, each of its element type."""
    items = list(vec)
    assert len(items) == len(vec), (len(items), len(vec))
    # By index: every item of a short vector, the ends and a middle one of a long one.
    picks = range(len(items)) if len(items) <= 64 else sorted({0, 1, len(items) // 2, len(items) - 1})
    assert same_items([items[i] for i in picks], [vec[i] for i in picks])
    element_type = float if kind.format == "d" else int
    assert set(map(type, items)) <= {element_type}
    if kind.format != "d" and items:
        assert kind.low <= min(items) and max(items) <= kind.high
    with memoryview(vec) as view:
        assert len(view) == len(items)
        assert same_items([view[i] for i in picks], [items[i] for i in picks])
    text = repr(vec)
    assert text.startswith(kind.name), text
    return items


# Arguments that run Python code: the hostile side of the harnesses.

class Boom(Exception):
    """What a hostile method raises."""


class World:
    """The vector under test, the exports taken of it, and a count of the
    actions that changed it."""

    def __init__(self, kind, vec):
        self.kind, self.vec = kind, vec
        self.views = []
        self.changes = 0

    def act(self, action):
        vec = self.vec
        try:
            if action == "append":
                vec.append(1)
            elif action == "grow":  # far enough to move the storage (mostly)
                vec.extend([2] * min(len(vec) + 257, 4096))
            elif action == "shrink":
                del vec[len(vec) // 2:]
            elif action == "clear":
                vec.clear()
            elif action == "pop" and len(vec):
                vec.pop()
            elif action == "reinit":  # fewer items, in storage of their own: the old is freed
                vec.__init__([3] * (len(vec) // 2))
            elif action == "reverse":
                vec.reverse()
            elif action == "export":
                self.views.append(memoryview(vec))
                return
            elif action == "release":
                while self.views:
                    self.views.pop().release()
                return
            elif action == "collect":
                gc.collect(0)
                return
            else:
                return
        except BufferError:
            return
        self.changes += 1


ACTIONS = ["none", "append", "grow", "shrink", "clear", "pop", "reinit", "reverse", "export", "release", "collect"]


class Hostile:
    """An argument: each of its hooks runs an action, then answers."""

    def __init__(self, world, action, answer, value):
        self.world, self.action, self.answer, self.value = world, action, answer, value

    def _reply(self, convert):
        self.world.act(self.action)
        if self.answer == "raise":
            raise Boom(self.action)
        if self.answer == "wrong":
            return "not a number"
        return convert(self.value)

    def __index__(self):
        return self._reply(int)

    def __float__(self):
        return self._reply(float)

    def __eq__(self, other):
        return self._reply(bool)

    def __hash__(self):
        return 0

    def __repr__(self):
        return f"Hostile({self.action}, {self.answer}, {self.value!r})"
