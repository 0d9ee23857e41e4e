"""Fuzz harness: exports of a vector's memory held and dropped across
resizes.

Exports are taken through memoryview and NumPy (np.asarray, np.frombuffer,
and views of those: slices, strided and reversed, a memoryview of an
array, an array of a memoryview), released or dropped in any order, and
written through; between them the vector is resized, written and rebuilt.
The oracle, against a list model: while any export lives, an operation that
would change the length raises BufferError and changes nothing; one that
keeps it goes ahead and every full view sees the new items; with no export
left, the vector resizes again.  Vectors are also made from buffers of
every dtype and layout (strided, reversed, two-dimensional, byte-swapped).
"""
import gc
import operator
import sys

import atheris
import numpy as np

import fuzz_ops as ops
from fuzz_ops import Outcome

DTYPES = {"d": np.float64, "i": np.int32, "Q": np.uint64}


def live(view):
    """Whether a held export still holds the vector's memory."""
    if isinstance(view, memoryview):
        try:
            view.obj
        except ValueError:  # released
            return False
    return True


class Exports:
    def __init__(self, kind, vec):
        self.kind, self.vec = kind, vec
        self.held = []  # (object, whether it shows every item in order)

    def exported(self):
        return any(live(view) for view, _ in self.held)

    def take(self, d):
        vec, how = self.vec, d.number(0, 7)
        if how == 0:
            self.held.append((memoryview(vec), True))
        elif how == 1:
            self.held.append((np.asarray(vec), True))
        elif how == 2:
            self.held.append((np.frombuffer(vec, dtype=DTYPES[self.kind.format]), True))
        elif self.held:
            base, whole = self.held[d.number(0, len(self.held) - 1)]
            if not live(base):
                return
            if how == 3:
                self.held.append((base[d.number(-3, 3):d.number(-3, 3):d.pick([1, 2, -1, -3])], False))
            elif how == 4:
                self.held.append((memoryview(base) if isinstance(base, np.ndarray) else np.asarray(base), whole))
            elif how == 5:
                self.held.append((base[::-1], False))
            elif how == 6 and isinstance(base, np.ndarray):
                self.held.append((base.view(), whole))
            else:
                view = memoryview(base)
                if view.c_contiguous:
                    self.held.append((view.cast("B"), False))
                view.release()

    def drop(self, d):
        if not self.held:
            return
        view, whole = self.held.pop(d.number(0, len(self.held) - 1))
        if isinstance(view, memoryview) and d.flag():
            try:
                view.release()
            except BufferError:  # an export of its own lives: it stays live
                self.held.append((view, whole))
        del view
        if d.number(0, 3) == 0:
            gc.collect(0)

    def write_through(self, d, model):
        """An item written through a full export: the vector sees it."""
        full = [(view, i) for i, (view, whole) in enumerate(self.held) if whole and live(view)]
        if not full or not model:
            return
        view, _ = full[d.number(0, len(full) - 1)]
        at = d.number(0, len(model) - 1)
        value = (d.good_elements(self.kind, 1) or [model[at]])[0]
        view[at] = value
        model[at] = value

    def check(self, model):
        for view, whole in self.held:
            if whole and live(view):
                assert ops.same_items(view.tolist(), model), (view.tolist(), model)


def resize(d, kind, vec):
    """An operation: (name, call on the vector, its effect on a list)."""
    which = d.number(0, 11)
    good = d.good_elements(kind, 5)
    if which == 0:
        x = good[0] if good else 1
        return "append", lambda: vec.append(x), lambda m: m.append(x)
    if which == 1:
        return "extend", lambda: vec.extend(good), lambda m: m.extend(good)
    if which == 2:
        def iadd():
            target = vec
            target += good
        return "iadd", iadd, lambda m: m.extend(good)
    if which == 3:
        i = d.number(-6, 6)
        return "insert", lambda: vec.insert(i, 1), lambda m: m.insert(i, 1)
    if which == 4:
        i = d.number(-6, 6)
        return "pop", lambda: vec.pop(i), lambda m: m.pop(i)
    if which == 5:
        x = d.pick(good or [1])
        return "remove", lambda: vec.remove(x), lambda m: m.remove(x)
    if which == 6:
        return "clear", vec.clear, lambda m: m.clear()
    if which == 7:
        s = d.slice()
        return "del_slice", lambda: operator.delitem(vec, s), lambda m: m.__delitem__(s)
    if which == 8:
        s = d.slice()
        return "set_slice", lambda: operator.setitem(vec, s, good), lambda m: m.__setitem__(s, good)
    if which == 9:
        return "reinit", lambda: vec.__init__(good), lambda m: m.__setitem__(slice(None), good)
    if which == 10:
        i = d.number(-6, 6)
        x = good[0] if good else 0
        return "set_item", lambda: operator.setitem(vec, i, x), lambda m: m.__setitem__(i, x)
    return "reverse", vec.reverse, lambda m: m.reverse()


OTHER_DTYPES = [np.float64, np.float32, np.int32, np.int64, np.uint64, np.uint8, np.int16, np.bool_]


def from_buffer(d, kind):
    """A vector made from a buffer of any dtype, layout and dimensions: it
    holds the same items when the buffer holds its elements, else the
    constructor refuses (or converts); either way the vector is whole."""
    values = d.good_elements(kind, 12)
    dtype = DTYPES[kind.format] if d.flag() else d.pick(OTHER_DTYPES)
    try:
        with np.errstate(all="ignore"):
            array = np.array(values, dtype=dtype)
    except (OverflowError, ValueError):  # a value the dtype cannot hold
        array = np.zeros(len(values), dtype=dtype)
    how = d.number(0, 4)
    if how == 1:
        array = array[::d.pick([2, -1, -2])]
    elif how == 2 and len(array) % 2 == 0:
        array = array.reshape(2, -1)
    elif how == 3:
        array = array.byteswap().view(array.dtype.newbyteorder())
    given = d.pick([array, memoryview(array) if array.flags.c_contiguous or how != 1 else array])
    outcome = Outcome(lambda: kind.cls(given))
    if outcome.raised:
        assert isinstance(outcome.error, ops.ARGUMENT_ERRORS + (BufferError,)), outcome
        return
    vec = outcome.result
    ops.check_readable(vec, kind)
    if dtype is DTYPES[kind.format] and how in (0, 1):
        assert ops.same_items(vec, array.tolist()), (list(vec), array.tolist())


def TestOneInput(data):
    d = ops.Decoder(data)
    kind = d.kind()
    if d.number(0, 7) == 0:
        from_buffer(d, kind)
    model = d.good_elements(kind, 10)
    vec = kind.cls(model)
    exports = Exports(kind, vec)
    for _ in range(d.number(1, 24)):
        if not d.more():
            break
        what = d.number(0, 5)
        if what == 0:
            exports.take(d)
        elif what == 1:
            exports.drop(d)
        elif what == 2:
            exports.write_through(d, model)
        else:
            name, on_vector, on_model = resize(d, kind, vec)
            exported, before = exports.exported(), list(vec)
            trial = list(model)
            vector, modelled = Outcome(on_vector), Outcome(lambda: on_model(trial))
            changes_length = not modelled.raised and len(trial) != len(model)
            if exported and changes_length:
                assert isinstance(vector.error, BufferError), f"{name}: {vector!r} under an export, {before} -> {list(vec)}"
                assert ops.same_items(vec, before), (name, before, list(vec))
            elif vector.raised:
                assert ops.same_items(vec, before), (name, vector, before, list(vec))
                assert modelled.raised, (name, vector, modelled)
            else:
                assert not modelled.raised, (name, vector, modelled, before, list(vec))
                model[:] = trial
        assert ops.same_items(vec, model), (list(vec), model)
        exports.check(model)
    for view, _ in exports.held:
        if isinstance(view, memoryview):
            try:
                view.release()
            except BufferError:
                pass


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
