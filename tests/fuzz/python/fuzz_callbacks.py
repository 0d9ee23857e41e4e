"""Fuzz harness: arguments that run Python code the fuzzer chooses.

Items, indices, slice bounds, iterables and scalars whose __index__,
__float__, __eq__, __iter__ or __length_hint__ (or a garbage cycle's
finaliser, collected when the module allocates) run an action on the very
vector being worked on (append, grow far enough to move its storage,
shrink, clear, take or release an export) and then return, return the
wrong type, or raise.  What such a call does to the vector depends on when
the action runs, so the oracle is what any order allows: no crash, no
sanitizer report, the vector whole afterwards (its length, iteration,
indexing and an export agree, every item of its element type), and a call
that raised while no action changed the vector left it as it was.  The
classes' __signature__ descriptor is asked too, by any caller for any
owner (a subclass, a built-in type, no type at all).
"""
import copy
import gc
import inspect
import operator
import sys

import atheris

import fuzz_ops as ops
from fuzz_ops import ACTIONS, Boom, Hostile, Outcome, World

import vantor_pybind as vp


class Finaliser:
    """Part of a garbage cycle: collected whenever the collector next runs
    (its threshold set to 1, at the module's next allocation), it acts."""

    def __init__(self, world, action):
        self.world, self.action, self.me = world, action, self

    def __del__(self):
        self.world.act(self.action)


class HostileIterable:
    """An iterable whose __iter__, __length_hint__ and items act."""

    def __init__(self, world, items, on_iter, hint, on_hint, per_item):
        self.world, self.items = world, items
        self.on_iter, self.hint, self.on_hint, self.per_item = on_iter, hint, on_hint, per_item

    def __iter__(self):
        self.world.act(self.on_iter)
        for item, action in zip(self.items, self.per_item):
            self.world.act(action)
            yield item

    def __length_hint__(self):
        self.world.act(self.on_hint)
        if self.hint == "raise":
            raise Boom("hint")
        return self.hint


class ListLike(list):
    """A list subclass whose iteration acts: a list, but not exactly one."""

    def __iter__(self):
        self.world.act(self.action)
        return super().__iter__()


# What a length hint says: nothing, the truth or not, too much to reserve
# (refused before allocating), not an int, or an error.
HINTS = [0, 1, 3, 100, -1, sys.maxsize, 2**62, 2**100, "x", 2.5, "raise", NotImplemented]


def hostile(d, world):
    value = d.element(world.kind) if d.flag() else d.index()
    return Hostile(world, d.pick(ACTIONS), d.pick(["value", "value", "raise", "wrong"]), value)


def argument(d, world):
    """An index, item or bound: plain, or hostile."""
    return hostile(d, world) if d.number(0, 2) else (d.element(world.kind) if d.flag() else d.index())


def iterable(d, world):
    # As many items as the vector holds, often: what a whole slice takes.
    items = [argument(d, world) for _ in range(len(world.vec) if d.flag() else d.number(0, 6))]
    how = d.number(0, 3)
    if how == 0:
        return items
    if how == 1:
        listed = ListLike(items)
        listed.world, listed.action = world, d.pick(ACTIONS)
        return listed
    return HostileIterable(world, items, d.pick(ACTIONS), d.pick(HINTS), d.pick(ACTIONS),
                           [d.pick(ACTIONS) for _ in items])


class WithInit:
    """Subclasses of each vector class, with and without an __init__ of their own."""

    @staticmethod
    def make(kind):
        def __init__(self, *args):
            kind.cls.__init__(self, *args)
        return [type(f"Sub{kind.name}", (kind.cls,), {}),
                type(f"Init{kind.name}", (kind.cls,), {"__init__": __init__})]


SUBCLASSES = {kind.format: WithInit.make(kind) for kind in ops.KINDS}
MISSING = object()


def signature(d, world):
    """The classes' __signature__ descriptor, asked by any caller for any owner."""
    kind = world.kind
    descriptor = vars(kind.cls)["__signature__"]
    owners = [kind.cls, *SUBCLASSES[kind.format], int, object, type, bool, ops.KINDS[0].cls, None, 1, "x", world.vec,
              MISSING]
    owner, instance = d.pick(owners), d.pick([None, None, world.vec, 1])
    how, cls = d.number(0, 3), d.pick([kind.cls, *SUBCLASSES[kind.format]])
    if how == 0:
        return lambda: descriptor.__get__(instance) if owner is MISSING else descriptor.__get__(instance, owner)
    if how == 1:
        return lambda: inspect.signature(cls)
    return lambda: cls.__signature__


MULTIPLY = {"d": vp.multiply_by_scalar_double, "i": vp.multiply_by_scalar_int, "Q": vp.multiply_by_scalar_size_t}


def one_operation(d, world):
    vec = world.vec
    which = d.number(0, 20)
    if which == 20:
        return signature(d, world)
    a = argument(d, world)
    if which == 0:
        return lambda: vec.append(a)
    if which == 1:
        b = argument(d, world)
        return lambda: vec.insert(a, b)
    if which == 2:
        return lambda: vec[a]
    if which == 3:
        b = argument(d, world)
        return lambda: operator.setitem(vec, a, b)
    if which == 4:
        s = slice(argument(d, world), argument(d, world), argument(d, world) if d.flag() else None)
        return lambda: vec[s]
    if which == 5:
        if d.flag():
            s = slice(None, None, d.pick([None, 1, -1]))
        else:
            s = slice(argument(d, world), argument(d, world), argument(d, world) if d.flag() else None)
        source = iterable(d, world)
        return lambda: operator.setitem(vec, s, source)
    if which == 6:
        s = slice(argument(d, world), argument(d, world), argument(d, world) if d.flag() else None)
        return lambda: operator.delitem(vec, s)
    if which == 7:
        return lambda: operator.delitem(vec, a)
    if which == 8:
        return lambda: vec.pop(a)
    if which == 9:
        bounds = [argument(d, world) for _ in range(d.number(0, 2))]
        return lambda: vec.index(a, *bounds)
    if which == 10:
        return lambda: vec.count(a)
    if which == 11:
        return lambda: vec.remove(a)
    if which == 12:
        return lambda: a in vec
    if which in (13, 14, 15, 16):
        source = iterable(d, world)
        if which == 13:
            return lambda: vec.extend(source)
        if which == 14:
            def iadd():
                target = vec
                target += source
            return iadd
        if which == 15:
            return lambda: vec.__init__(source)
        return lambda: world.kind.cls(source)
    if which == 17:
        return lambda: MULTIPLY[world.kind.format](vec, a)
    if which == 18:
        return lambda: (vec == a, vec != a, a == vec)
    if d.flag():
        # A count: small, or one refused before anything is allocated (any
        # other large one would only ask the machine for gigabytes).
        n = d.pick([-1, 0, 1, 2, 3, sys.maxsize, 2**100])
        count = Hostile(world, d.pick(ACTIONS), d.pick(["value", "value", "raise", "wrong"]), n) if d.flag() else n
        return lambda: vec * count
    return lambda: copy.copy(vec)


def TestOneInput(data):
    d = ops.Decoder(data)
    kind = d.kind()
    world = World(kind, kind.cls(d.good_elements(kind, 12)))
    threshold = gc.get_threshold()
    try:
        for _ in range(d.number(1, 12)):
            if not d.more():
                break
            call = one_operation(d, world)
            garbage = d.number(0, 3) == 0
            before, changes = list(world.vec), world.changes
            if garbage:
                Finaliser(world, d.pick(ACTIONS))  # a cycle, found by the next collection
                gc.set_threshold(1)
            try:
                outcome = Outcome(call)
            finally:
                gc.set_threshold(*threshold)
            if garbage:
                gc.collect(0)  # the finaliser has run before the checks, whenever it was due
            ops.check_readable(world.vec, kind)
            if outcome.raised and world.changes == changes and not ops.same_items(world.vec, before):
                raise AssertionError(f"raised {outcome.error!r} yet changed the vector {before} -> {list(world.vec)}")
    finally:
        gc.set_threshold(*threshold)
        for view in world.views:
            view.release()


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
