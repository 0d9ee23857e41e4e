"""Each vector class driven side by side with a model: a Python list that
follows the vector's documented rules.

The rules the model states (see src/module/list_ops.hpp and vector_type.hpp):
- arguments are converted first, in order, and only then is the vector
  read: an item's __float__ or __index__, a slice bound's __index__ or an
  iterable runs before the vector's length is looked at;
- an item that does not convert is a ConversionError (a TypeError and a
  RuntimeError), an int out of the element type's range a
  ConversionOverflowError, whether it is a method's argument or inside an
  iterable (extend, __init__), and changes nothing;
- while a buffer export lives, a call that would change the length raises
  BufferError and changes nothing; writes that keep the length go ahead;
- a slice assignment converts the slice's bounds, then every item of the
  source, and only then resolves the bounds against the length: with a
  step of 1 it resizes as a list's does, with another step the source must
  hold as many items as are selected (ValueError otherwise);
- insert clamps its index, +, * and the order <, <=, >, >= are a list's
  (for vectors of the class, and counts with __index__);
- iterators follow the vector as list iterators follow a list, and so do
  their copies and pickled copies.

Items may be "sneaky": converting one runs an action on the vector being
converted for (append to it, clear it, take or release an export), so
that the vector changes between a call's start and its effect.  Every step
is taken both through the operators (the type's own slots) and through the
documented methods; their parameters are positional-only, as a list's are,
so a call by keyword is a TypeError that converts nothing.
"""
import copy
import importlib
import operator
import pickle

import numpy as np
import pytest
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, invariant, precondition, rule

from facts import PYPY, VECTOR_TYPES, collect_released_exports


class Sneaky:
    """An item that converts to `value` after running `action`."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __float__(self):
        self.action()
        return float(self.value)

    def __index__(self):
        self.action()
        return int(self.value)

    def __repr__(self):
        return f"Sneaky({self.value!r})"


class Outcome:
    """What a call did: its result, or the class of the exception it raised."""

    def __init__(self, call):
        try:
            result = call()
        except Exception as error:  # compared by class: the messages are the vector's own
            self.value = ("raised", type(error))
        else:
            if hasattr(result, "__len__") and not isinstance(result, (str, bytes)):
                result = list(result)
            self.value = ("returned", result)

    def __eq__(self, other):
        return self.value == other.value

    def __repr__(self):
        return repr(self.value)


class Model:
    """A list and a count of live exports, with the vector's rules."""

    def __init__(self, kind, items):
        self.kind = kind
        self.items = list(items)
        self.exports = 0

    def element(self, value):
        if self.kind.format == "d":
            if isinstance(value, float) or (isinstance(value, int) and abs(value) < 2**1024):
                return float(value)
        elif isinstance(value, int) and self.kind.low <= value <= self.kind.high:
            return int(value)
        return None

    def convert(self, item):
        if isinstance(item, Sneaky):
            item.action()
            item = item.value
        value = self.element(item)
        if value is None:
            vp = importlib.import_module("vantor_pybind")
            raise vp.ConversionOverflowError if isinstance(item, int) else vp.ConversionError
        return value

    def require_resizable(self):
        if self.exports:
            raise BufferError

    def position(self, index):
        if index < 0:
            index += len(self.items)
        if not 0 <= index < len(self.items):
            raise IndexError
        return index

    def bounds(self, key):
        """The slice's bounds as ints (step first, as the interpreter converts them)."""
        step = 1 if key.step is None else operator.index(key.step)
        if step == 0:
            raise ValueError
        start = None if key.start is None else operator.index(key.start)
        stop = None if key.stop is None else operator.index(key.stop)
        return slice(start, stop, step)

    def unpack(self, key):
        """The slice's bounds, then the indices it selects now."""
        return range(*self.bounds(key).indices(len(self.items)))

    # The vector's operations, in the model.
    def by_keyword(self):
        raise TypeError  # positional-only parameters

    def append(self, item):
        value = self.convert(item)
        self.require_resizable()
        self.items.append(value)

    def collect(self, iterable):
        return [self.convert(item) for item in iterable]

    def extend(self, iterable):
        values = self.collect(iterable)
        if values:
            self.require_resizable()
            self.items.extend(values)

    def reinit(self, iterable):
        values = self.collect(iterable)
        if len(values) != len(self.items):
            self.require_resizable()
        self.items[:] = values

    def insert(self, index, item):
        index = operator.index(index)
        value = self.convert(item)
        self.require_resizable()
        self.items.insert(index, value)  # clamped, as a list clamps it

    def pop(self, *index):
        index = operator.index(index[0]) if index else -1
        if not self.items:
            raise IndexError
        index = self.position(index)
        self.require_resizable()
        return self.items.pop(index)

    # Looking for a value: only an item with __index__ runs Python code
    # (once, first); then the items compare as numbers, as in a list.
    def key(self, item):
        if isinstance(item, Sneaky):
            item.action()
            return int(item.value)
        return item

    def remove(self, item):
        value = self.key(item)
        if value not in self.items:
            raise ValueError
        self.require_resizable()
        self.items.remove(value)

    def count(self, item):
        return self.items.count(self.key(item))

    def contains(self, item):
        return self.key(item) in self.items

    def index(self, item, *bounds):
        return self.items.index(self.key(item), *bounds)

    def reverse(self):
        self.items.reverse()

    def iadd(self, iterable):
        self.extend(iterable)
        return self.items

    def add(self, other):
        return self.items + list(other)

    def mul(self, count):
        return self.items * operator.index(count)

    def imul(self, count):
        count = operator.index(count)
        if len(self.items) * max(count, 0) != len(self.items):
            self.require_resizable()
        self.items *= count
        return self.items

    def clear(self):
        if self.items:
            self.require_resizable()
            self.items.clear()

    def getitem(self, key):
        if isinstance(key, slice):
            return [self.items[i] for i in self.unpack(key)]
        return self.items[self.position(operator.index(key))]

    def setitem(self, key, value):
        if isinstance(key, slice):
            plain = self.bounds(key)
            source = list(self.items) if value is self else self.collect(value)
            selected = range(*plain.indices(len(self.items)))
            if plain.step != 1 and len(source) != len(selected):
                raise ValueError
            if len(source) != len(selected):
                self.require_resizable()
            self.items[plain] = source
        else:
            index = operator.index(key)
            value = self.convert(value)
            self.items[self.position(index)] = value

    def delitem(self, key):
        if isinstance(key, slice):
            selected = self.unpack(key)
            if len(selected):
                self.require_resizable()
                for i in sorted(selected, reverse=True):
                    del self.items[i]
        else:
            index = self.position(operator.index(key))
            self.require_resizable()
            del self.items[index]


ACTIONS = ["append", "clear", "export", "release", "none"]


def vector_machine(kind):
    elements = (
        st.floats(allow_nan=False, width=64) | st.integers(-(2**60), 2**60)
        if kind.format == "d"
        else st.integers(kind.low, kind.high)
    )
    # Items that do not convert to the element type.
    bad_items = st.sampled_from(["1", None, [1.0], kind.out_of_range] + ([1.5] if kind.format != "d" else []))

    class VectorMachine(RuleBasedStateMachine):
        def __init__(self):
            super().__init__()
            self.cls = getattr(pytest.importorskip("vantor_pybind"), kind.name)
            self.vec = self.cls(kind.samples)
            self.model = Model(kind, kind.samples)
            self.views = []  # the vector's live exports
            self.iterators = []  # (vector iterator, model list iterator)

        # -- Items whose conversion acts on the vector. -----------------------
        # An action appends the type's first sample, whatever the item converts to.
        def act_on_vector(self, action):
            def run():
                try:
                    if action == "append":
                        self.vec.append(kind.samples[0])
                    elif action == "clear":
                        self.vec.clear()
                    elif action == "export":
                        self.views.append(memoryview(self.vec))
                    elif action == "release" and self.views:
                        self.release_view()
                except BufferError:
                    pass
            return run

        def act_on_model(self, action):
            def run():
                if action == "append" and not self.model.exports:
                    self.model.items.append(kind.samples[0])
                elif action == "clear" and not (self.model.exports and self.model.items):
                    self.model.items.clear()
                elif action == "export":
                    self.model.exports += 1
                elif action == "release" and self.model.exports:
                    self.model.exports -= 1
            return run

        def pair(self, spec):
            """The same drawn item for the vector and for the model."""
            if isinstance(spec, tuple):
                value, action = spec
                return Sneaky(value, self.act_on_vector(action)), Sneaky(value, self.act_on_model(action))
            return spec, spec

        def release_view(self):
            view = self.views.pop()
            if isinstance(view, memoryview):
                view.release()
            del view
            collect_released_exports()

        def check(self, on_vector, on_model):
            vector_outcome = Outcome(on_vector)
            model_outcome = Outcome(on_model)
            assert vector_outcome == model_outcome

        # -- Rules. -----------------------------------------------------------
        items = elements | st.tuples(elements, st.sampled_from(ACTIONS)) | bad_items
        good_items = elements | st.tuples(elements, st.sampled_from(ACTIONS))
        indices = st.integers(-12, 12)
        index_items = indices | st.tuples(indices, st.sampled_from(ACTIONS))
        bounds = st.none() | st.integers(-12, 12) | st.tuples(st.integers(-12, 12), st.sampled_from(ACTIONS))
        steps = st.none() | st.sampled_from([1, 2, 3, -1, -2, 0]) | st.tuples(st.sampled_from([1, -1, 2]),
                                                                                   st.sampled_from(ACTIONS))
        forms = st.sampled_from(["operator", "method", "keyword"])

        def slice_pair(self, start, stop, step):
            (a, a2), (b, b2), (c, c2) = self.pair(start), self.pair(stop), self.pair(step)
            return slice(a, b, c), slice(a2, b2, c2)

        @rule(item=items, form=forms)
        def append(self, item, form):
            x, y = self.pair(item)
            if form == "keyword":
                self.check(lambda: self.vec.append(value=x), self.model.by_keyword)
            else:
                self.check(lambda: self.vec.append(x), lambda: self.model.append(y))

        @rule(specs=st.lists(items, max_size=5), container=st.sampled_from(["list", "tuple", "generator", "vector"]),
              again=st.booleans())
        def extend_or_reinit(self, specs, container, again):
            pairs = [self.pair(s) for s in specs]
            xs, ys = [p[0] for p in pairs], [p[1] for p in pairs]
            if container == "vector":  # only plain, valid items make a vector
                values = [self.model.element(y) for y in ys if not isinstance(y, Sneaky)]
                xs = self.cls([v for v in values if v is not None])
                ys = list(xs)
            elif container == "tuple":
                xs, ys = tuple(xs), tuple(ys)
            elif container == "generator":
                xs, ys = (x for x in xs), (y for y in ys)
            if again:
                self.check(lambda: self.vec.__init__(xs), lambda: self.model.reinit(ys))
            else:
                self.check(lambda: self.vec.extend(xs), lambda: self.model.extend(ys))

        @rule(index=index_items, item=items)
        def insert(self, index, item):
            (i, i2), (x, y) = self.pair(index), self.pair(item)
            self.check(lambda: self.vec.insert(i, x), lambda: self.model.insert(i2, y))

        @rule(index=st.none() | index_items, form=forms)
        def pop(self, index, form):
            if index is None:
                self.check(self.vec.pop, self.model.pop)
                return
            i, i2 = self.pair(index)
            if form == "keyword":
                self.check(lambda: self.vec.pop(index=i), self.model.by_keyword)
            else:
                self.check(lambda: self.vec.pop(i), lambda: self.model.pop(i2))

        @rule(item=items | st.sampled_from([float("nan"), 2.5, 2**70, b"1"]),
              which=st.sampled_from(["remove", "count", "contains", "in", "index"]),
              bounds=st.lists(st.integers(-12, 12) | st.sampled_from([2**70, -(2**70)]), max_size=2))
        def search(self, item, which, bounds):
            x, y = self.pair(item)
            on_vector = {
                "remove": lambda: self.vec.remove(x),
                "count": lambda: self.vec.count(x),
                "contains": lambda: self.vec.__contains__(x),
                "in": lambda: x in self.vec,
                "index": lambda: self.vec.index(x, *bounds),
            }[which]
            on_model = {
                "remove": self.model.remove, "count": self.model.count, "index": lambda v: self.model.index(v, *bounds),
            }.get(which, self.model.contains)
            self.check(on_vector, lambda: on_model(y))

        @rule()
        def reverse(self):
            self.check(self.vec.reverse, self.model.reverse)

        @rule(specs=st.lists(items, max_size=4), container=st.sampled_from(["list", "generator", "vector"]))
        def in_place_add(self, specs, container):
            pairs = [self.pair(s) for s in specs]
            xs, ys = [p[0] for p in pairs], [p[1] for p in pairs]
            if container == "vector":
                xs = self.cls([v for v in (self.model.element(y) for y in ys if not isinstance(y, Sneaky)) if v is not None])
                ys = list(xs)
            elif container == "generator":
                xs, ys = (x for x in xs), (y for y in ys)

            def on_vector():
                before = self.vec
                self.vec += xs
                assert self.vec is before
                return self.vec

            self.check(on_vector, lambda: self.model.iadd(ys))

        @rule()
        def clear(self):
            self.check(self.vec.clear, self.model.clear)

        @rule(index=index_items | st.just(1.0), form=forms)
        def get_item(self, index, form):
            i, i2 = self.pair(index)
            call = (lambda: self.vec[i]) if form == "operator" else (lambda: self.vec.__getitem__(i))
            self.check(call, lambda: self.model.getitem(i2))

        @rule(start=bounds, stop=bounds, step=steps, form=forms)
        def get_slice(self, start, stop, step, form):
            s, s2 = self.slice_pair(start, stop, step)
            call = (lambda: self.vec[s]) if form == "operator" else (lambda: self.vec.__getitem__(s))
            self.check(call, lambda: self.model.getitem(s2))

        @rule(index=indices, item=items, form=forms)
        def set_item(self, index, item, form):
            x, y = self.pair(item)
            call = (lambda: operator.setitem(self.vec, index, x)) if form == "operator" \
                else (lambda: self.vec.__setitem__(index, x))
            self.check(call, lambda: self.model.setitem(index, y))

        @rule(start=bounds, stop=bounds, step=steps, source=st.lists(items, max_size=12) | st.just("self"),
              container=st.sampled_from(["vector", "list", "tuple", "generator"]), form=forms)
        def set_slice(self, start, stop, step, source, container, form):
            s, s2 = self.slice_pair(start, stop, step)
            if source == "self":
                value, model_value = self.vec, self.model
            elif container == "vector":  # only plain, valid items make a vector
                values = [self.model.element(v) for v in source if not isinstance(v, tuple)]
                value = self.cls([v for v in values if v is not None])
                model_value = list(value)
            else:
                pairs = [self.pair(v) for v in source]
                make = {"list": list, "tuple": tuple, "generator": iter}[container]
                value, model_value = make(p[0] for p in pairs), make(p[1] for p in pairs)
            if form == "keyword":
                self.check(lambda: self.vec.__setitem__(s, values=value), self.model.by_keyword)
                return
            call = (lambda: operator.setitem(self.vec, s, value)) if form == "operator" \
                else (lambda: self.vec.__setitem__(s, value))
            self.check(call, lambda: self.model.setitem(s2, model_value))

        @rule(values=st.lists(elements, max_size=4) | st.just("self"), form=forms)
        def add(self, values, form):
            other = self.vec if values == "self" else self.cls([self.model.element(v) for v in values])
            model_other = list(self.model.items) if values == "self" else list(other)
            call = {"operator": lambda: self.vec + other, "method": lambda: self.vec.__add__(other),
                    "keyword": lambda: self.vec.__add__(other=other)}[form]
            self.check(call, self.model.by_keyword if form == "keyword" else lambda: self.model.add(model_other))

        counts = st.integers(-2, 3) | st.tuples(st.integers(-2, 3), st.sampled_from(ACTIONS))

        @rule(count=counts, form=st.sampled_from(["operator", "reflected", "method", "keyword"]))
        def multiply(self, count, form):
            n, n2 = self.pair(count)

            def on_vector():
                result = {"operator": lambda: self.vec * n, "reflected": lambda: n * self.vec,
                          "method": lambda: self.vec.__mul__(n), "keyword": lambda: self.vec.__mul__(count=n)}[form]()
                assert type(result) is self.cls
                return result

            self.check(on_vector, self.model.by_keyword if form == "keyword" else lambda: self.model.mul(n2))

        @rule(count=counts, form=forms)
        def multiply_in_place(self, count, form):
            n, n2 = self.pair(count)

            def on_vector():
                before = self.vec
                if form == "keyword":
                    return self.vec.__imul__(count=n)
                if form == "method":
                    assert self.vec.__imul__(n) is before
                else:
                    self.vec *= n
                    assert self.vec is before
                return self.vec

            self.check(on_vector, self.model.by_keyword if form == "keyword" else lambda: self.model.imul(n2))

        @rule(step=st.sampled_from([1, -1]), form=forms)
        def set_whole_slice_from_itself(self, step, form):
            # Every item, read from the vector itself: v[::-1] = v.
            s = slice(None, None, step)
            call = (lambda: operator.setitem(self.vec, s, self.vec)) if form == "operator" \
                else (lambda: self.vec.__setitem__(s, self.vec))
            self.check(call, lambda: self.model.setitem(s, self.model))

        @rule(index=index_items, form=forms)
        def del_item(self, index, form):
            i, i2 = self.pair(index)
            call = (lambda: operator.delitem(self.vec, i)) if form == "operator" \
                else (lambda: self.vec.__delitem__(i))
            self.check(call, lambda: self.model.delitem(i2))

        @rule(start=bounds, stop=bounds, step=steps, form=forms)
        def del_slice(self, start, stop, step, form):
            s, s2 = self.slice_pair(start, stop, step)
            call = (lambda: operator.delitem(self.vec, s)) if form == "operator" \
                else (lambda: self.vec.__delitem__(s))
            self.check(call, lambda: self.model.delitem(s2))

        # (NumPy on PyPy never lets go of an array's export: memoryviews only there.)
        @rule(through=st.sampled_from(["memoryview"] if PYPY else ["memoryview", "numpy"]))
        def take_export(self, through):
            self.views.append(memoryview(self.vec) if through == "memoryview" else np.asarray(self.vec))
            self.model.exports += 1

        @precondition(lambda self: self.views)
        @rule()
        def release_export(self):
            self.release_view()
            self.model.exports -= 1

        @rule(backward=st.booleans())
        def start_iterator(self, backward):
            if backward:
                self.iterators.append((reversed(self.vec), reversed(self.model.items)))
            else:
                self.iterators.append((iter(self.vec), iter(self.model.items)))

        @precondition(lambda self: self.iterators)
        @rule(which=st.integers(0, 3), steps=st.integers(1, 4))
        def advance_iterator(self, which, steps):
            real, model = self.iterators[which % len(self.iterators)]
            for _ in range(steps):
                self.check(lambda: next(real), lambda: next(model))

        @precondition(lambda self: self.iterators)
        @rule(which=st.integers(0, 3), how=st.sampled_from(["copy", "deepcopy", "pickle"]))
        def duplicate_iterator(self, which, how):
            # A copy shares the vector (the list) and follows it; a deep copy
            # or a pickled one resumes at the same place over the items as
            # they were.
            duplicate = {"copy": copy.copy, "deepcopy": copy.deepcopy,
                         "pickle": lambda it: pickle.loads(pickle.dumps(it))}[how]
            real, model = self.iterators[which % len(self.iterators)]
            self.iterators.append((duplicate(real), duplicate(model)))

        @rule(values=st.lists(elements, max_size=6), form=forms)
        def compare(self, values, form):
            other = self.cls([self.model.element(v) for v in values])
            names = ["__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"]
            for same in (other, self.cls(self.model.items), self.cls(self.model.items[:-1])):
                model = list(same)
                expected = [getattr(operator, name.strip("_"))(self.model.items, model) for name in names]
                if form == "operator":
                    assert [getattr(operator, name.strip("_"))(self.vec, same) for name in names] == expected
                else:
                    assert [getattr(self.vec, name)(same) for name in names] == expected
            # Against anything but a vector of the class there is no order.
            self.check(lambda: self.vec < list(other), lambda: operator.lt(None, 0))

        @invariant()
        def same_items_everywhere(self):
            assert list(self.vec) == self.model.items
            # tolist() reads the same items out, as exact Python numbers.
            items = self.vec.tolist()
            assert items == self.model.items and type(items) is list
            assert all(type(item) is type(self.model.element(0)) for item in items)
            assert (len(self.vec), bool(self.vec)) == (len(self.model.items), bool(self.model.items))
            assert (self.vec.__len__(), self.vec.__bool__()) == (len(self.model.items), bool(self.model.items))
            assert len(self.views) == self.model.exports
            for view in self.views:
                assert view.tolist() == self.model.items

        def teardown(self):
            while self.views:
                self.release_view()

    VectorMachine.__name__ = f"{kind.name}Machine"
    return VectorMachine


for _kind in VECTOR_TYPES:
    globals()[f"Test{_kind.name}AgainstModel"] = vector_machine(_kind).TestCase
