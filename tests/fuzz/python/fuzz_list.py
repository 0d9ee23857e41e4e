"""Fuzz harness: a vector's list operations against a plain list model.

Each input is one vector class and a sequence of operations (methods,
subscripts and slices with any index, step and bound, `+=`, `+`, `*`,
comparison, membership, iteration, repr), taken on the vector and on a
list of the elements it should hold.  After every operation the vector
holds what the list holds, and an operation that raised left the vector
as it was (fuzz_ops.check_step).
"""
import copy
import operator
import sys

import atheris

import fuzz_ops as ops
from fuzz_ops import Outcome


def model_convert(kind, item, failure=TypeError):
    value = kind.store(item)
    if value is None:
        raise failure(f"{item!r} is no element")
    return value


def model_collect(kind, items):
    values = ops.stored_all(kind, items)
    if values is None:
        raise RuntimeError("an item is no element")
    return values


def container(d, kind, items):
    """The items as a list, a tuple, a generator, or a vector of the kind
    (its good items only)."""
    how = d.number(0, 3)
    if how == 0:
        return list(items), items
    if how == 1:
        return tuple(items), items
    if how == 2:
        return (x for x in items), items
    good = [v for v in (kind.store(x) for x in items) if v is not None]
    return kind.cls(good), good


def one_operation(d, kind, vec, model, iterators):
    """Draws one operation; returns (name, call on the vector, call on a
    copy of the model items).  The model call returns (result, items)."""
    which = d.number(0, 27)
    if which == 0:
        x = d.element(kind)
        return "append", lambda: vec.append(x), lambda m: (m.append(model_convert(kind, x)), m)
    if which in (1, 2):
        items = d.elements(kind)
        given, seen = container(d, kind, items)
        if which == 1:
            return "extend", lambda: vec.extend(given), lambda m: (m.extend(model_collect(kind, seen)), m)

        def iadd():
            target = vec
            target += given
            assert target is vec
            return None
        return "iadd", iadd, lambda m: (m.extend(model_collect(kind, seen)), m)
    if which == 3:
        i, x = d.index(), d.element(kind)

        def insert(m):
            index = operator.index(i)
            m.insert(index, model_convert(kind, x))
            return None, m
        return "insert", lambda: vec.insert(i, x), insert
    if which == 4:
        if d.flag():
            return "pop", lambda: vec.pop(), lambda m: (m.pop(), m)
        i = d.index()
        return "pop", lambda: vec.pop(i), lambda m: (m.pop(i), m)
    if which in (5, 6, 7, 8, 9):
        x = d.element(kind)
        if which == 5:
            return "remove", lambda: vec.remove(x), lambda m: (m.remove(x), m)
        if which == 6:
            return "count", lambda: vec.count(x), lambda m: (m.count(x), m)
        if which == 7:
            return "contains", lambda: x in vec, lambda m: (x in m, m)
        bounds = [d.index() for _ in range(d.number(0, 2))]
        return "index", lambda: vec.index(x, *bounds), lambda m: (m.index(x, *bounds), m)
    if which == 10:
        return "reverse", vec.reverse, lambda m: (m.reverse(), m)
    if which == 11:
        return "clear", vec.clear, lambda m: (m.clear(), m)
    if which == 12:
        i = d.index()
        return "get_item", lambda: vec[i], lambda m: (m[i], m)
    if which == 13:
        s = d.slice()
        return "get_slice", lambda: vec[s], lambda m: (m[s], m)
    if which == 14:
        i, x = d.index(), d.element(kind)

        def set_item(m):
            m[i] = model_convert(kind, x)
            return None, m
        return "set_item", lambda: operator.setitem(vec, i, x), set_item
    if which == 15:
        s = d.slice()
        items = d.elements(kind)
        if d.number(0, 5) == 0:
            given, seen = vec, None  # v[s] = v
        else:
            given, seen = container(d, kind, items)

        def set_slice(m):
            m[s] = list(m) if seen is None else model_collect(kind, seen)
            return None, m
        return "set_slice", lambda: operator.setitem(vec, s, given), set_slice
    if which == 16:
        i = d.index()
        return "del_item", lambda: operator.delitem(vec, i), lambda m: (m.__delitem__(i), m)
    if which == 17:
        s = d.slice()
        return "del_slice", lambda: operator.delitem(vec, s), lambda m: (m.__delitem__(s), m)
    if which == 18:
        other = d.good_elements(kind) if d.flag() else ops.fresh_items(model)
        against = kind.cls(other)
        return "equal", lambda: (vec == against, vec != against), lambda m: ((m == other, m != other), m)
    if which == 19:
        other = d.good_elements(kind)

        def compare_list():
            # As a tuple compared with a list, a vector equals no list; or,
            # should vectors come to compare with lists, as the list would.
            answer = (vec == other, vec != other)
            as_list = (ops.same_items(vec, other), not ops.same_items(vec, other))
            return (False, True) if answer in ((False, True), as_list) else answer
        return "compare_list", compare_list, lambda m: ((False, True), m)
    if which == 20:
        other = d.good_elements(kind) if d.flag() else ops.fresh_items(model)
        against = kind.cls(other)
        op = d.pick([operator.lt, operator.le, operator.gt, operator.ge])
        return "order", lambda: op(vec, against), lambda m: (op(m, other), m)
    if which == 21:
        other = d.good_elements(kind)
        against = kind.cls(other)
        if d.flag():
            return "add", lambda: vec + against, lambda m: (m + other, m)
        return "radd", lambda: against + vec, lambda m: (other + m, m)
    if which == 22:
        # Counts that a list refuses without allocating, or small ones.
        n = d.pick([-3, -1, 0, 1, 2, 3, 5, sys.maxsize, -sys.maxsize - 1, 2**62, 2**63, 2**100, -(2**100)])
        if d.flag():
            return "mul", lambda: vec * n, lambda m: (m * n, m)
        return "rmul", lambda: n * vec, lambda m: (n * m, m)
    if which == 23:
        items = d.elements(kind)
        given, seen = container(d, kind, items)
        return "reinit", lambda: vec.__init__(given), lambda m: (None, model_collect(kind, seen))
    if which == 24:
        backward = d.flag()
        iterators.append((reversed(vec), reversed(model)) if backward else (iter(vec), iter(model)))
        return None
    if which == 25 and iterators:
        real, modelled = iterators[d.number(0, len(iterators) - 1)]
        return "next", lambda: next(real), lambda m: (next(modelled), m)
    if which == 26:
        return "copy", lambda: copy.copy(vec), lambda m: (list(m), m)
    return "repr", lambda: repr(vec)[: len(kind.name)], lambda m: (kind.name, m)


def TestOneInput(data):
    d = ops.Decoder(data)
    kind = d.kind()
    initial = d.good_elements(kind, 12)
    vec = kind.cls(initial)
    model = list(initial)  # one list object, updated in place: its iterators follow it
    iterators = []
    for _ in range(d.number(1, 24)):
        if not d.more():
            break
        step = one_operation(d, kind, vec, model, iterators)
        if step is None:
            continue
        name, on_vector, on_model = step
        before = list(vec)
        vector = Outcome(on_vector)
        trial = list(model)

        def run_model():
            result, items = on_model(trial)
            run_model.items = items
            return result
        run_model.items = trial
        modelled = Outcome(run_model)
        model[:] = ops.check_step(name, vec, run_model.items if not modelled.raised else list(model), before,
                                  vector, modelled)
        ops.check_readable(vec, kind)


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
