"""Fuzz harness: pickling, states and copies.

- pickle.loads of a pickle of a vector (of each class and subclass, by every
  protocol, out-of-band buffers included) or of a vector's iterator, with
  bytes of the pickle overwritten, inserted, dropped or cut off: loading
  either raises or gives objects that are whole (a vector's length, items
  and export agree);
- __setstate__ with a state whose fields the fuzzer chooses (format, byte
  order, length, data as bytes, bytearray, memoryview, NumPy array or
  PickleBuffer, attributes, slots), or a real state with one field
  changed: the vector either holds what the state says, or raises and is
  as it was;
- __reduce_ex__ with any protocol, and the object it describes rebuilt;
- copy.copy and copy.deepcopy of subclasses with __slots__ and a __dict__.
Iterators pickle as a list's do.
"""
import copy
import copyreg
import io
import pickle
import struct
import sys

import atheris
import numpy as np

import fuzz_ops as ops
from fuzz_ops import Outcome


def subclasses(kind):
    """A plain subclass, and one with __slots__ beside a __dict__; made
    here, at module level, so that pickle finds them by name."""
    plain = type(f"Plain{kind.name}", (kind.cls,), {"__module__": __name__})
    slotted = type(f"Slotted{kind.name}", (kind.cls,),
                   {"__module__": __name__, "__slots__": ("label", "other", "__dict__")})
    return plain, slotted


SUBCLASSES = {}
for _kind in ops.KINDS:
    for _cls in subclasses(_kind):
        globals()[_cls.__name__] = _cls
        SUBCLASSES.setdefault(_kind.name, []).append(_cls)

FIELD_VALUES = ["d", "i", "Q", "B", "", "dd", "little", "big", b"d", None, 0, -1, 3, 2**62, 2**100, 3.0, True,
                {}, {"label": 1}, {"x": 1}, {"__dict__": 1}, [], ()]
MAX_PICKLE = 1 << 16


def make_vector(d, kind):
    items = d.good_elements(kind, 10)
    how = d.number(0, 2)
    if how == 0:
        return kind.cls(items)
    cls = SUBCLASSES[kind.name][how - 1]
    vec = cls(items)
    if d.flag():
        vec.note = d.pick([1, "x", None, [1, 2]])
    if how == 2 and d.flag():
        vec.label = d.pick([1, "x", vec])
    return vec


def mutate(d, blob):
    blob = bytearray(blob)
    for _ in range(d.number(0, 4)):
        if not blob:
            break
        at = d.number(0, len(blob) - 1)
        how = d.number(0, 3)
        if how == 0:
            blob[at] = d.number(0, 255)
        elif how == 1:
            blob[at:at] = bytes([d.number(0, 255)])
        elif how == 2:
            del blob[at]
        else:
            del blob[at:]
    return bytes(blob)


class Unpickler(pickle._Unpickler):
    """Loads only what pickles of vectors and iterators name: a mutated
    pickle must not call whatever global its bytes now spell.  The
    unpickler written in Python: the C one sizes its memo by the index a
    (mutated) pickle names, gigabytes for one byte changed."""

    ALLOWED = {
        "copyreg": {"__newobj__", "__newobj_ex__", "_reconstructor"},
        "_codecs": {"encode"},
        "builtins": {"iter", "reversed", "getattr", "object", "list", "tuple", "dict", "bytes", "bytearray", "int",
                     "float", "str"},
    }

    ALLOWED["copy_reg"], ALLOWED["__builtin__"] = ALLOWED["copyreg"], ALLOWED["builtins"]  # protocols 0 to 2

    def load_bytearray8(self):
        # The unpickler written in Python allocates the length that the
        # pickle names before reading: no more than the pickle holds here.
        size = struct.unpack("<Q", self.read(8))[0]
        if size > MAX_PICKLE:
            raise pickle.UnpicklingError(f"a bytearray of {size} bytes in a pickle of at most {MAX_PICKLE}")
        data = bytearray(size)
        self.readinto(data)
        self.append(data)

    dispatch = {**pickle._Unpickler.dispatch, pickle.BYTEARRAY8[0]: load_bytearray8}

    def find_class(self, module, name):
        if module in ("vantor_pybind", __name__) or name in self.ALLOWED.get(module, ()):
            return super().find_class(module, name)
        raise pickle.UnpicklingError(f"{module}.{name} is not loaded here")


def loads(blob, buffers):
    return Unpickler(io.BytesIO(blob), buffers=buffers).load()


def check_loaded(obj):
    """Whatever loading made is whole; a loaded iterator runs to its end."""
    for kind in ops.KINDS:
        if isinstance(obj, kind.cls):
            ops.check_readable(obj, kind)
            return
    # An iterator, not a class that has __next__ (the unpickler may give the
    # iterator class itself, or a built-in one).
    if hasattr(type(obj), "__next__") and type(obj).__module__ in (None, "builtins", "vantor_pybind"):
        for count, _ in enumerate(obj):
            assert count < 10**6


def loads_mutated(d, kind):
    vec = make_vector(d, kind)
    protocol = d.number(0, pickle.HIGHEST_PROTOCOL)
    target = vec
    if d.number(0, 3) == 0:
        target = iter(vec) if d.flag() else reversed(vec)
        for _ in range(d.number(0, 3)):
            next(target, None)
    buffers = []
    dumped = Outcome(lambda: pickle.dumps(target, protocol=protocol,
                                          buffer_callback=buffers.append if protocol >= 5 and d.flag() else None))
    assert not dumped.raised, dumped
    blob = dumped.result
    if target is vec:
        clean = loads(blob, buffers)
        assert type(clean) is type(vec) and ops.same_items(clean, vec), (clean, vec)
        assert getattr(clean, "__dict__", None) == getattr(vec, "__dict__", None)
    loaded = Outcome(lambda: loads(mutate(d, blob), buffers))
    if not loaded.raised:
        check_loaded(loaded.result)


def field(d, kind, real):
    """A state field: the real one, or one the fuzzer picks."""
    how = d.number(0, 3)
    if how == 0:
        return real
    if how == 1:
        return d.pick(FIELD_VALUES)
    if how == 2:
        return d.any_int()
    raw = d.fdp.ConsumeBytes(d.number(0, 40))
    return d.pick([raw, bytearray(raw), memoryview(raw), memoryview(raw)[::2], pickle.PickleBuffer(raw),
                   np.frombuffer(raw, dtype=np.uint8), raw.decode("latin1")])


def set_state(d, kind):
    vec = make_vector(d, kind)
    source = make_vector(d, kind)
    _, _, real = source.__reduce_ex__(d.pick([2, 4, 5]))
    if d.flag():
        state = tuple(field(d, kind, real[i] if i < len(real) else None) for i in range(d.number(0, 7)))
    else:
        state = list(real)
        at = d.number(0, len(state) - 1)
        state[at] = field(d, kind, state[at])
        state = tuple(state)
    before = list(vec)
    outcome = Outcome(lambda: vec.__setstate__(state))
    ops.check_readable(vec, kind)
    if outcome.raised:
        assert ops.same_items(vec, before), (state, outcome, before, list(vec))
    elif len(state) >= 4 and all(mine is theirs for mine, theirs in zip(state[:4], real)):
        assert ops.same_items(vec, source), (state, list(vec), list(source))


def reduce_ex(d, kind):
    vec = make_vector(d, kind)
    protocol = d.any_int()
    outcome = Outcome(lambda: vec.__reduce_ex__(protocol))
    if outcome.raised:
        return
    rebuild, arguments, state = outcome.result[:3]
    assert rebuild is copyreg.__newobj__ and arguments == (type(vec),), outcome
    made = rebuild(*arguments)
    made.__setstate__(state)
    assert type(made) is type(vec) and ops.same_items(made, vec), (made, vec)


def copies(d, kind):
    vec = make_vector(d, kind)
    if d.flag():
        vec.reverse()
    duplicate = copy.deepcopy(vec) if d.flag() else copy.copy(vec)
    assert type(duplicate) is type(vec) and ops.same_items(duplicate, vec), (duplicate, vec)
    assert getattr(duplicate, "__dict__", {}).keys() == getattr(vec, "__dict__", {}).keys()
    assert hasattr(duplicate, "label") == hasattr(vec, "label")
    if len(duplicate):
        duplicate.pop()
        assert len(duplicate) == len(vec) - 1  # independent
    ops.check_readable(duplicate, kind)


def TestOneInput(data):
    d = ops.Decoder(data)
    for _ in range(d.number(1, 6)):
        if not d.more():
            break
        kind = d.kind()
        d.pick([loads_mutated, loads_mutated, set_state, reduce_ex, copies])(d, kind)


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
