"""Vectors that copy, pickle and cross processes.

Pickling by every protocol gives back the same class and bit-identical
elements; from protocol 5 on the elements can travel out of band as a
PickleBuffer over the vector's own memory.  A state that is not one the
vector saved is refused with TypeError or ValueError and changes nothing.
"""
import array
import concurrent.futures
import copy
import copyreg
import gc
import math
import multiprocessing
import pickle
import pickletools
import re
import struct
import sys

import numpy as np
import pytest
from hypothesis import given, strategies as st

import pool_workers
from facts import PYPY, VECTOR_TYPE_IDS, VECTOR_TYPES, collect_released_exports

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


# Elements whose bits a round trip through text or Python numbers could change.
SPECIAL = {
    "VectorDouble": [-0.0, 0.0, math.inf, -math.inf, double(0x7FF8000000000001), double(0xFFF4000000000BAD),
                     5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308, 0.1],
    "VectorInt": [0, -1, 2**31 - 1, -(2**31), 1],
    "VectorULongInt": [0, 1, 2**63, 2**64 - 1],
}


def raw(vec):
    return memoryview(vec).tobytes()


@pytest.fixture(params=VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def kind(request):
    return request.param


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_round_trip_keeps_class_and_bits(vp, kind, protocol):
    cls = getattr(vp, kind.name)
    for values in ([], kind.samples, SPECIAL[kind.name]):
        original = cls(values)
        loaded = pickle.loads(pickle.dumps(original, protocol=protocol))
        assert type(loaded) is cls and raw(loaded) == raw(original)
        assert loaded is not original


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_elements_travel_as_raw_bytes(vp, kind, protocol):
    vec = getattr(vp, kind.name)(np.arange(100_000, dtype=kind.dtype))
    data = pickle.dumps(vec, protocol=protocol)
    # As many opcodes as for a fifth of the elements: one string of bytes,
    # not a number per element.
    fifth = pickle.dumps(vec[:20_000], protocol=protocol)
    assert len(list(pickletools.genops(data))) == len(list(pickletools.genops(fifth)))
    if protocol >= 3:  # binary bytes from protocol 3 on; the text protocols escape some bytes
        assert len(data) <= len(raw(vec)) + 300


def test_protocol_5_hands_the_vectors_own_memory_out_of_band(vp, kind):
    vec = getattr(vp, kind.name)(np.arange(1_000_000, dtype=kind.dtype))
    buffers = []
    data = pickle.dumps(vec, protocol=5, buffer_callback=buffers.append)
    assert len(data) < 300 and len(buffers) == 1
    view = buffers[0].raw()
    assert view.nbytes == len(raw(vec))
    vec[7] = kind.samples[0]  # the buffer is the vector's memory, not a copy of it
    loaded = pickle.loads(data, buffers=buffers)
    assert type(loaded) is type(vec) and raw(loaded) == raw(vec) and loaded[7] == kind.samples[0]
    # The out-of-band buffer is an export: the vector keeps its length until it is released.
    with pytest.raises(BufferError):
        vec.append(kind.samples[0])
    view.release()
    buffers[0].release()
    collect_released_exports()
    vec.append(kind.samples[0])


def test_loading_copies_out_of_band_buffers(vp, kind):
    vec = getattr(vp, kind.name)(kind.samples)
    buffers = []
    data = pickle.dumps(vec, protocol=5, buffer_callback=buffers.append)
    source = bytearray(buffers[0].raw())
    loaded = pickle.loads(data, buffers=[source])
    source[:] = bytes(len(source))
    assert list(loaded) == kind.samples


def test_state_names_format_and_byte_order(vp, kind):
    vec = getattr(vp, kind.name)(kind.samples)
    for protocol in PROTOCOLS:
        rebuild, args, state = vec.__reduce_ex__(protocol)
        assert (rebuild, args, state[:3]) == (copyreg.__newobj__, (type(vec),), (kind.format, sys.byteorder, 3))
        assert bytes(state[3]) == raw(vec)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_subclass_instances_keep_class_and_attributes(vp, kind, protocol):
    sub = SUBCLASSES[kind.name]
    vec = sub(kind.samples)
    vec.label, vec.itself = "x", vec
    loaded = pickle.loads(pickle.dumps(vec, protocol=protocol))
    assert type(loaded) is sub and list(loaded) == kind.samples
    assert loaded.label == "x" and loaded.itself is loaded


def _subclass(name):
    """A subclass of vantor_pybind.<name> that pickle finds in this module."""
    import vantor_pybind

    cls = type(f"Sub{name}", (getattr(vantor_pybind, name),), {"__module__": __name__})
    globals()[cls.__name__] = cls
    return cls


SUBCLASSES = {t.name: _subclass(t.name) for t in VECTOR_TYPES}


def test_copy_and_deepcopy_are_equal_and_independent(vp, kind):
    cls = getattr(vp, kind.name)
    original = cls(SPECIAL[kind.name])
    for duplicate in (copy.copy(original), copy.deepcopy(original), copy.deepcopy([original])[0]):
        assert type(duplicate) is cls and raw(duplicate) == raw(original) and duplicate is not original
        collect_released_exports()  # raw()'s view
        duplicate.append(kind.samples[0])
        assert len(original) == len(SPECIAL[kind.name])


def test_copies_do_not_pickle(vp, kind, monkeypatch):
    def refuse(*args):
        raise AssertionError("copied through pickling")

    vec = getattr(vp, kind.name)(kind.samples)
    monkeypatch.setattr(type(vec), "__reduce_ex__", refuse)
    assert list(copy.copy(vec)) == list(copy.deepcopy(vec)) == kind.samples


def test_subclass_copies_keep_attributes(vp, kind):
    vec = SUBCLASSES[kind.name](kind.samples)
    vec.tags, vec.itself = ["a"], vec
    shallow, deep = copy.copy(vec), copy.deepcopy(vec)
    assert type(shallow) is type(deep) is type(vec)
    assert shallow.tags is vec.tags and shallow.itself is vec
    assert deep.tags == ["a"] and deep.tags is not vec.tags and deep.itself is deep


class _Slotted:
    """Subclasses with __slots__ beside a __dict__, and an __init__ that
    takes arguments and counts its calls: loading and copying call none."""

    @staticmethod
    def make(name):
        import vantor_pybind

        namespace = {
            "__module__": __name__,
            # PyPy gives every subclass of a C type a __dict__, and refuses
            # one named in __slots__.
            "__slots__": ("label", "unset") if PYPY else ("label", "unset", "__dict__"),
            "init_calls": 0,
        }

        def __init__(self, items, label):
            type(self).init_calls += 1
            getattr(vantor_pybind, name).__init__(self, items)
            self.label = label

        namespace["__init__"] = __init__
        cls = type(f"Slotted{name}", (getattr(vantor_pybind, name),), namespace)
        globals()[cls.__name__] = cls
        return cls


SLOTTED = {t.name: _Slotted.make(t.name) for t in VECTOR_TYPES}


def slotted_duplicates(vec):
    """What pickling by each protocol, copy and deepcopy make of `vec`."""
    made = {f"pickle {p}": pickle.loads(pickle.dumps(vec, protocol=p)) for p in PROTOCOLS}
    made.update({"copy": copy.copy(vec), "deepcopy": copy.deepcopy(vec)})
    return made


def test_subclass_slots_and_dict_survive_without_calling_init(vp, kind):
    cls = SLOTTED[kind.name]
    vec = cls(kind.samples, ["label"])
    vec.note, vec.itself = "in the dict", vec
    calls = cls.init_calls
    for how, duplicate in slotted_duplicates(vec).items():
        assert type(duplicate) is cls and list(duplicate) == kind.samples, how
        assert duplicate.label == ["label"] and duplicate.note == "in the dict", how
        assert not hasattr(duplicate, "unset"), how
        deep = how != "copy"  # pickling and deepcopy copy the objects the vector refers to
        assert (duplicate.label is vec.label) == (not deep), how
        assert duplicate.itself is (duplicate if deep else vec), how
    assert cls.init_calls == calls


@pytest.mark.parametrize("protocol", [4, 5])
@pytest.mark.skipif(PYPY, reason="sets CPython's collector thresholds (gc.get_threshold), which PyPy's collector has not")
def test_a_finaliser_that_resizes_while_pickling_leaves_a_consistent_state(vp, kind, protocol):
    # Any allocation of a Python object may start a collection, whose
    # finalisers may resize the vector.  A cycle with such a finaliser is
    # left for the collector, and the collector is made to run at the
    # first, second, ... allocation inside __reduce_ex__: each time, the
    # state's length and data must describe one and the same vector.
    vec = getattr(vp, kind.name)(kind.samples * 50)

    class Resizer:
        def __init__(self):
            self.cycle = self

        def __del__(self):
            try:
                vec.pop()
            except BufferError:
                pass

    threshold = gc.get_threshold()
    try:
        for allocations in range(12):
            gc.collect()
            gc.set_threshold(100)
            Resizer()
            padding = []
            while gc.get_count()[0] < 100 - allocations:
                padding.append([])
            _, _, state = vec.__reduce_ex__(protocol)
            gc.set_threshold(*threshold)
            assert state[2] * len(raw(vec[:1])) == memoryview(state[3]).nbytes, allocations
            assert list(pickle.loads(pickle.dumps(vec, protocol=protocol))) == list(vec)
    finally:
        gc.set_threshold(*threshold)


def bad_states(kind, other):
    """(label, state, exception) for states the vector never saves."""
    size = np.dtype(kind.dtype).itemsize
    data = np.array(kind.samples, dtype=kind.dtype).tobytes()
    foreign = "big" if sys.byteorder == "little" else "little"
    return [
        ("not a tuple", [kind.format, sys.byteorder, 3, data], TypeError),
        ("None", None, TypeError),
        ("too short", (kind.format, sys.byteorder, 3), TypeError),
        ("too long", (kind.format, sys.byteorder, 3, data, {}, {}, 1), TypeError),
        ("format not a str", (b"d", sys.byteorder, 3, data), TypeError),
        ("another class's state", (other.format, sys.byteorder, 3, data), ValueError),
        ("unknown byte order", (kind.format, "middle", 3, data), ValueError),
        ("foreign byte order", (kind.format, foreign, 3, data), ValueError),
        ("length a float", (kind.format, sys.byteorder, 3.0, data), TypeError),
        ("length a bool", (kind.format, sys.byteorder, True, data[:size]), TypeError),
        ("negative length", (kind.format, sys.byteorder, -1, b""), ValueError),
        ("huge length", (kind.format, sys.byteorder, 2**62, data), ValueError),
        ("truncated data", (kind.format, sys.byteorder, 3, data[:-size]), ValueError),
        ("oversized data", (kind.format, sys.byteorder, 3, data + data[:size]), ValueError),
        ("not a whole number of elements", (kind.format, sys.byteorder, 3, data + b"\0"), ValueError),
        ("data a list", (kind.format, sys.byteorder, 3, list(kind.samples)), TypeError),
        ("data a str", (kind.format, sys.byteorder, 3, "abc"), TypeError),
        ("non-contiguous data", (kind.format, sys.byteorder, 2, memoryview(data)[::2]), TypeError),
        ("attributes not a dict", (kind.format, sys.byteorder, 3, data, ["x"]), TypeError),
        ("attributes on a class without any", (kind.format, sys.byteorder, 3, data, {"x": 1}), TypeError),
        ("slots not a dict", (kind.format, sys.byteorder, 3, data, None, ["x"]), TypeError),
        ("a slot the class lacks", (kind.format, sys.byteorder, 3, data, None, {"x": 1}), TypeError),
    ]


@pytest.mark.parametrize("case", range(22))
def test_bad_state_is_refused_and_changes_nothing(vp, kind, case):
    other = VECTOR_TYPES[(VECTOR_TYPES.index(kind) + 1) % len(VECTOR_TYPES)]
    label, state, error = bad_states(kind, other)[case]
    vec = getattr(vp, kind.name)(kind.samples[:2])
    if PYPY and label == "attributes on a class without any":
        pytest.skip("PyPy gives instances of every class a __dict__, the vector classes' too")
    with pytest.raises(error, match=rf"^{kind.name}\.__setstate__: "):
        vec.__setstate__(state)
    assert list(vec) == kind.samples[:2], label


def test_bad_state_through_pickle_is_refused(vp, kind):
    vec = getattr(vp, kind.name)(kind.samples)
    data = pickle.dumps(vec, protocol=4)
    # The same pickle with the format letter changed: another class's elements.
    other = next(t for t in VECTOR_TYPES if t.format != kind.format)
    tampered = data.replace(f"\x8c\x01{kind.format}".encode("latin1"), f"\x8c\x01{other.format}".encode("latin1"))
    assert tampered != data
    with pytest.raises(ValueError, match="format"):
        pickle.loads(tampered)


FIELDS = st.one_of(
    st.none(), st.booleans(), st.integers(), st.floats(), st.text(max_size=8), st.binary(max_size=40),
    st.sampled_from(["d", "i", "Q", "little", "big"]), st.dictionaries(st.text(max_size=3), st.integers(), max_size=2),
    st.builds(bytearray, st.binary(max_size=40)), st.builds(memoryview, st.binary(max_size=40)),
)


@given(state=st.one_of(FIELDS, st.lists(FIELDS, max_size=6).map(tuple),
                       st.tuples(st.sampled_from(["d", "i", "Q"]), st.sampled_from(["little", "big"]),
                                 st.integers(-3, 10), st.binary(max_size=80))))
def test_garbage_states_never_crash(vp, state):
    for kind in VECTOR_TYPES:
        vec = getattr(vp, kind.name)(kind.samples)
        try:
            vec.__setstate__(state)
        except (TypeError, ValueError):
            assert list(vec) == kind.samples
        else:
            assert raw(vec) == bytes(state[3])


START_METHODS = ["fork", "spawn"]
# From 3.12 on, forking a process that runs threads (the pools' own, those
# of earlier tests) warns that the child may deadlock; these children only
# unpickle, multiply and pickle.
FORK_IN_THREADS = "ignore:This process .* is multi-threaded, use of fork:DeprecationWarning"


@pytest.mark.filterwarnings(FORK_IN_THREADS)
@pytest.mark.parametrize("start_method", START_METHODS)
def test_multiprocessing_pool_maps_vectors_both_ways(vp, start_method):
    context = multiprocessing.get_context(start_method)
    vectors = [getattr(vp, t.name)(t.samples) for t in VECTOR_TYPES]
    with context.Pool(2) as pool:
        tripled = pool.map(pool_workers.triple, vectors, chunksize=1)
        made = pool.map(pool_workers.make, [(t.name, t.samples) for t in VECTOR_TYPES])
    assert [type(v) for v in tripled] == [type(v) for v in vectors]
    assert tripled == [pool_workers.triple(v) for v in vectors]
    assert made == vectors


@pytest.mark.filterwarnings(FORK_IN_THREADS)
@pytest.mark.parametrize("start_method", START_METHODS)
def test_process_pool_executor_maps_vectors_both_ways(vp, start_method):
    if PYPY and start_method == "spawn":
        pytest.skip("PyPy 3.9's ProcessPoolExecutor cannot start spawned workers (no _adjust_process_count)")
    context = multiprocessing.get_context(start_method)
    big = vp.VectorDouble(np.linspace(0.0, 1.0, 200_000))
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        results = list(executor.map(pool_workers.triple, [big, big[:10]], timeout=120))
    assert results == [vp.multiply_by_scalar_double(big, 3), vp.multiply_by_scalar_double(big[:10], 3)]


FUNCTIONS = ["hello", "multiply_by_scalar_double", "multiply_by_scalar_int", "multiply_by_scalar_size_t",
             "get_vantor_version"]


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_functions_pickle_by_reference(vp, protocol):
    for name in FUNCTIONS:
        function = getattr(vp, name)
        if not PYPY:  # PyPy's own functions (len) are of another type than those of its C API
            assert type(function) is type(len)
        assert pickle.loads(pickle.dumps(function, protocol=protocol)) is function


@pytest.mark.filterwarnings(FORK_IN_THREADS)
@pytest.mark.parametrize("start_method", START_METHODS)
def test_pools_take_the_functions_themselves(vp, start_method):
    vectors = [vp.VectorDouble([1.5, -2.0]), vp.VectorDouble(np.linspace(0.0, 1.0, 1000))]
    with multiprocessing.get_context(start_method).Pool(2) as pool:
        products = pool.starmap(vp.multiply_by_scalar_double, [(v, 3.0) for v in vectors])
        greetings = pool.map(vp.hello, ["World", "Dask"])
    assert products == [vp.multiply_by_scalar_double(v, 3.0) for v in vectors]
    assert greetings == ["Hello World", "Hello Dask"]


# ---- Iterators: they pickle and copy as a list's do, resuming where they stood. ----

DIRECTIONS = {"iter": iter, "reversed": reversed}


def advanced(make, seq, steps):
    iterator = make(seq)
    for _ in range(steps):
        next(iterator, None)
    return iterator


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("direction", DIRECTIONS)
def test_iterators_pickle_and_resume_where_they_stood(vp, kind, direction, protocol):
    cls, make = getattr(vp, kind.name), DIRECTIONS[direction]
    for steps in range(len(kind.samples) + 2):  # fresh, part way, at the end, exhausted
        iterator = advanced(make, cls(kind.samples), steps)
        loaded = pickle.loads(pickle.dumps(iterator, protocol=protocol))
        # An exhausted iterator comes back as an iterator over nothing, as a list's does.
        assert type(loaded) is type(make(cls()) if steps <= len(kind.samples) else iter(cls()))
        assert list(loaded) == list(advanced(make, list(kind.samples), steps)), steps
        # The original is untouched by pickling.
        assert list(iterator) == list(advanced(make, list(kind.samples), steps)), steps


@pytest.mark.parametrize("direction", DIRECTIONS)
@pytest.mark.parametrize("how", ["copy", "deepcopy", "pickle"])
def test_iterator_copies_follow_the_vector_as_a_list_iterators_do(vp, kind, direction, how):
    """A shallow copy shares the vector, so it sees the vector change; a deep
    copy or a pickle holds the items as they were."""
    duplicate = {"copy": copy.copy, "deepcopy": copy.deepcopy, "pickle": lambda it: pickle.loads(pickle.dumps(it))}[how]
    make = DIRECTIONS[direction]
    low, high = kind.low, kind.high
    outcomes = []
    for seq in (getattr(vp, kind.name)(kind.samples), list(kind.samples)):
        iterator = advanced(make, seq, 1)
        twin = duplicate(iterator)
        seq.append(high)
        seq.insert(0, low)
        outcomes.append((list(twin), list(iterator)))
    assert outcomes[0] == outcomes[1]


SETSTATE_STATES = [-(2**62), -5, -1, 0, 1, 2, 3, 4, 2**62, True]


@pytest.mark.parametrize("direction", DIRECTIONS)
def test_iterator_setstate_clamps_any_index_as_an_array_iterator_does(vp, kind, direction):
    """Clamped to the first item or past the last (before the first, for a
    reverse iterator), as array.array's iterators clamp on every version and
    list's did before 3.13, whose forward list iterator takes a negative
    state for exhausted."""
    make = DIRECTIONS[direction]
    for state in SETSTATE_STATES:
        iterator = make(getattr(vp, kind.name)(kind.samples))
        iterator.__setstate__(state)
        model = make(array.array(kind.typecode, kind.samples))
        model.__setstate__(state)
        assert list(iterator) == list(model), state
    # An exhausted iterator stays exhausted.
    iterator = advanced(make, getattr(vp, kind.name)(kind.samples), 4)
    iterator.__setstate__(0)
    assert list(iterator) == []


@pytest.mark.parametrize("state", [2**63, 2**70, -(2**63) - 1, -(2**100)], ids=repr)
@pytest.mark.parametrize("direction", DIRECTIONS)
def test_iterator_setstate_refuses_an_int_beyond_an_index_as_list_does(vp, kind, direction, state):
    iterator = advanced(DIRECTIONS[direction], getattr(vp, kind.name)(kind.samples), 1)
    model = advanced(DIRECTIONS[direction], list(kind.samples), 1)
    with pytest.raises(OverflowError) as expected:
        model.__setstate__(state)
    with pytest.raises(OverflowError, match=f"^{re.escape(str(expected.value))}$"):
        iterator.__setstate__(state)
    assert list(iterator) == list(model)


@pytest.mark.parametrize("state", [1.5, "1", None, b"\x01", np.int64(1), [1]], ids=repr)
@pytest.mark.parametrize("direction", DIRECTIONS)
def test_iterator_setstate_refuses_a_non_int_and_keeps_its_place(vp, kind, direction, state):
    iterator = advanced(DIRECTIONS[direction], getattr(vp, kind.name)(kind.samples), 1)
    with pytest.raises(TypeError, match=r"^the state of a \w+ iterator must be an int, not '"):
        iterator.__setstate__(state)
    assert list(iterator) == list(advanced(DIRECTIONS[direction], list(kind.samples), 1))


@pytest.mark.parametrize("direction", DIRECTIONS)
def test_iterator_length_hint_follows_setstate_and_the_vector(vp, kind, direction):
    make = DIRECTIONS[direction]
    vec, model = getattr(vp, kind.name)(kind.samples), list(kind.samples)
    iterators = [make(vec), make(model)]
    for iterator in iterators:
        iterator.__setstate__(1)
    assert [it.__length_hint__() for it in iterators] == [len(model) - 1 if direction == "iter" else 2] * 2
    vec.clear()
    model.clear()
    assert [it.__length_hint__() for it in iterators] == [0, 0]
