"""Many Python threads calling the functions at once on shared vectors."""
import re
import sys
import threading

import numpy as np
import pytest

from facts import EMULATOR, collect_released_exports, resize_refused

THREADS = 8
ROUNDS = 1000
SIZE = 1000


@pytest.fixture
def frequent_switches():
    # Hand the interpreter lock over as often as the interpreter allows.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def run_together(workers):
    """Runs each worker on its own thread, all released at once; re-raises the first failure."""
    start = threading.Barrier(len(workers))
    failures = []

    def body(work):
        start.wait()
        try:
            work()
        except BaseException as error:  # reported after every thread has finished
            failures.append(error)

    threads = [threading.Thread(target=body, args=(w,)) for w in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads), "a thread did not finish"
    if failures:
        raise failures[0]


def test_shared_vectors_read_by_many_threads(vp, frequent_switches):
    doubles = vp.VectorDouble(np.linspace(-1.0, 1.0, SIZE))
    ints = vp.VectorInt(np.arange(-SIZE // 2, SIZE // 2, dtype=np.int32))
    sizes = vp.VectorULongInt(np.arange(SIZE, dtype=np.uint64) * np.uint64(2**50))
    expected = {
        "double": vp.VectorDouble(np.linspace(-1.0, 1.0, SIZE) * 3.0),
        "int": vp.VectorInt(np.arange(-SIZE // 2, SIZE // 2, dtype=np.int32) * np.int32(70_000)),
        "size_t": vp.VectorULongInt(np.arange(SIZE, dtype=np.uint64) * np.uint64(2**50) * np.uint64(2**20)),
    }

    def worker(k):
        def work():
            for _ in range(ROUNDS):
                assert vp.multiply_by_scalar_double(doubles, 3.0) == expected["double"]
                assert vp.multiply_by_scalar_int(ints, 70_000) == expected["int"]  # wraps
                assert vp.multiply_by_scalar_size_t(sizes, 2**20) == expected["size_t"]  # wraps
                assert vp.hello(f"thread {k}") == f"Hello thread {k}"
                assert vp.get_vantor_version() == "Vantor 1.0.5"
                assert len(doubles[::3]) == (SIZE + 2) // 3
                assert np.asarray(ints).sum() == -SIZE // 2
        return work

    run_together([worker(k) for k in range(THREADS)])
    assert list(doubles) == list(np.linspace(-1.0, 1.0, SIZE))


def test_readers_see_whole_states_of_a_vector_that_another_thread_changes(vp, frequent_switches):
    # The writer grows and shrinks the shared vector and rewrites its items
    # with equal values; each call holds the interpreter lock, so a reader
    # sees the vector before or after a change, never half-way.
    base = [float(i) for i in range(SIZE)]
    shared = vp.VectorDouble(base)
    done = threading.Event()

    def writer():
        try:
            for round_ in range(ROUNDS * 4):
                shared.extend([-1.0] * 100)
                shared[round_ % SIZE] = float(round_ % SIZE)
                del shared[SIZE:]
        finally:
            done.set()

    def reader():
        while not done.is_set():
            result = list(vp.multiply_by_scalar_double(shared, 2.0))
            assert result[:SIZE] == [2.0 * x for x in base]
            assert result[SIZE:] in ([], [-2.0] * 100)

    run_together([writer] + [reader] * (THREADS - 1))
    assert list(shared) == base


LARGE = 20_000_000  # doubles: a multiply of some ten milliseconds


@pytest.mark.parametrize("viewed", [False, True], ids=["multiply", "multiply-and-view"])
def test_a_large_multiply_lets_other_threads_run_but_not_resize_its_input(vp, viewed):
    # The multiply lets go of the interpreter lock, so another thread runs
    # meanwhile; the export it holds refuses that thread's resizing, with a
    # message that names the multiply (and the view, when one is held too).
    # What is appended before or after does not reach the product.
    values = np.arange(LARGE, dtype=np.float64)
    vec = vp.VectorDouble(values)
    running, finished = threading.Event(), threading.Event()
    refusals = set()

    def resizer():
        running.set()
        while not finished.is_set():
            try:
                vec.append(-1.0)
            except BufferError as error:
                refusals.add(str(error))

    view = memoryview(vec) if viewed else None
    thread = threading.Thread(target=resizer)
    thread.start()
    running.wait(60)
    try:
        product = vp.multiply_by_scalar_double(vec, 2.0)
    finally:
        finished.set()
        thread.join(60)
        if view is not None:
            view.release()
    during = resize_refused("VectorDouble", multiplying=True, viewed=viewed)
    assert during in refusals, "the other thread never ran while the lock was let go"
    assert refusals <= {during, resize_refused("VectorDouble")}
    assert len(product) >= LARGE
    assert np.array_equal(np.asarray(product)[:LARGE], values * 2.0)
    assert np.array_equal(np.asarray(vec)[:LARGE], values)


def test_small_multiplies_keep_the_lock(vp, frequent_switches):
    # Below the size where letting go pays, a multiply is one step for the
    # other threads: a shared small vector is never seen half-resized.
    vec = vp.VectorInt(np.arange(1000, dtype=np.int32))
    with memoryview(vec):
        assert vp.multiply_by_scalar_int(vec, 2) == vp.VectorInt(np.arange(1000, dtype=np.int32) * 2)
    collect_released_exports()
    vec.append(1)  # no export is left behind


# From 3.12 on, forking a process that runs threads warns that the child may
# deadlock; the multiplies' own threads are joined before each call returns.
FORK_IN_THREADS = "ignore:This process .* is multi-threaded, use of fork:DeprecationWarning"


@pytest.mark.filterwarnings(FORK_IN_THREADS)
def test_a_fork_pool_works_after_multiplies_on_every_core(vp):
    import multiprocessing

    import pool_workers

    big = vp.VectorDouble(np.linspace(-1.0, 1.0, 3_000_000))  # 24 MB: split over the cores
    tripled = vp.multiply_by_scalar_double(big, 3.0)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        assert pool.map(pool_workers.triple, [big, big[:7]]) == [tripled, tripled[:7]]


CHILD = """
import hashlib, sys
import numpy as np
import vantor_pybind as vp
values = np.random.default_rng(7).standard_normal(3_000_000)
for vec, function, scalar in ((vp.VectorDouble(values), vp.multiply_by_scalar_double, -1.7),
                              (vp.VectorInt((values * 1e9).astype(np.int32)), vp.multiply_by_scalar_int, 70_001),
                              (vp.VectorULongInt(values.view(np.uint64)), vp.multiply_by_scalar_size_t, 2**40 + 3)):
    print(hashlib.sha256(memoryview(function(vec, scalar))).hexdigest())
"""


def test_products_are_the_same_bits_for_every_thread_count():
    import os
    import subprocess

    digests = set()
    for threads in ("1", "2", "3", "not a number"):
        env = dict(os.environ, VANTOR_NUM_THREADS=threads)
        result = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, timeout=120)
        assert result.returncode == 0, result.stderr[-3000:]
        digests.add(result.stdout)
    assert len(digests) == 1


@pytest.mark.parametrize("value, said", [
    ("abc", 'vantor: VANTOR_NUM_THREADS="abc" is not a positive integer: ignored, using 1 thread (from OMP_NUM_THREADS)\n'),
    ("-3", 'vantor: VANTOR_NUM_THREADS="-3" is not a positive integer: ignored, using 1 thread (from OMP_NUM_THREADS)\n'),
    ("2.5", 'vantor: VANTOR_NUM_THREADS="2.5" is not a positive integer: ignored, using 1 thread (from OMP_NUM_THREADS)\n'),
    ("2", ""),
    (" ", ""),  # blank: as if unset
])
def test_a_bad_thread_count_is_said_once_with_the_count_used(value, said):
    import os
    import subprocess

    # Three multiplies on threads, in three types: the limit is resolved once.
    env = dict(os.environ, VANTOR_NUM_THREADS=value, OMP_NUM_THREADS="1")
    result = subprocess.run([sys.executable, "-W", "ignore::RuntimeWarning", "-c", CHILD],  # NumPy's casts
                            capture_output=True, text=True, env=env, timeout=120)
    assert (result.returncode, result.stderr) == (0, said)


# A daemon thread that multiplies while the interpreter exits: up to 3.13,
# CPython ends it when it takes the lock back (pthread_exit), by an unwind
# through the module's C++ frames; from 3.14 on it parks it.  Either way
# the process exits as if the thread had been pure Python.
DAEMON_AT_EXIT = """
import sys, threading, time
import vantor_pybind as vp
kind, size, keywords = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "keywords"
vec = getattr(vp, kind)(range(size))
function = {"VectorDouble": vp.multiply_by_scalar_double, "VectorInt": vp.multiply_by_scalar_int,
            "VectorULongInt": vp.multiply_by_scalar_size_t}[kind]
running = threading.Event()
def work():
    while True:
        function(vec=vec, scalar=3) if keywords else function(vec, 3)
        running.set()
threading.Thread(target=work, daemon=True).start()
running.wait()
time.sleep(0.01)
"""


@pytest.mark.parametrize("kind, size, call", [
    ("VectorDouble", 1_000_000, "positional"),   # one thread, the lock let go
    ("VectorDouble", 3_000_000, "positional"),   # helper threads too
    ("VectorDouble", 1_000_000, "keywords"),     # through the binding layer's own call
    ("VectorInt", 2_000_000, "positional"),
    ("VectorULongInt", 1_000_000, "positional"),
])
def test_a_daemon_thread_multiplying_at_exit_leaves_a_clean_exit(kind, size, call):
    import subprocess

    for _ in range(8):  # the end must find the thread with the lock let go, most runs do
        result = subprocess.run([sys.executable, "-c", DAEMON_AT_EXIT, kind, str(size), call],
                                capture_output=True, text=True, timeout=120)
        assert (result.returncode, result.stderr) == (0, ""), result.stderr[-3000:]


# A daemon thread inside a vector method or function that calls back into
# Python (an input's iterator, an item's __del__, an argument's __index__,
# __float__ or __eq__) while the interpreter exits: up to 3.13 the thread
# ends in that Python code, by a forced unwind.  The module parks the
# thread where it called that code, before any frame that owns a Python
# reference: items with a __del__ had aborted every run (an item dropped in
# a noexcept frame), and a new item or copy dropped with no thread state
# can crash (copy.copy of a subclass with a Python __getattribute__: about
# 2 runs in 5).  Each callback lets go of the lock, so that the exit finds the
# thread inside it.  With LLVM's C++ library (the release wheels) the
# binding layer's catch (...) around its conversion of an argument had
# stopped that unwind ("FATAL: exception not rethrown", about 1 run in
# 10).  PyPy lets the thread run on while the process exits, after the
# static destructors: the classes' method tables must outlive them (the
# constructor case had crashed there: SIGSEGV in 7 to 35 of 200 runs).
DAEMON_IN_CALLBACK_AT_EXIT = """
import copy, operator, sys, threading, time
import vantor_pybind as vp
running = threading.Event()
def wait():  # lets go of the lock: the exit finds the thread here, in the call's Python code
    running.set()
    time.sleep(0.002)
class Index:
    def __index__(self):
        wait()
        return 3
class Float:
    def __float__(self):
        wait()
        return 1.5
class Equal:
    def __float__(self):
        return 1.0
    def __eq__(self, other):
        wait()
        return True
class Dying:
    def __float__(self):
        return 2.5
    def __del__(self):
        wait()
def numbers(n=100):
    for i in range(n):
        wait()
        yield i
def fresh(n=100):  # each item a new object, dropped once converted
    for i in range(n):
        wait()
        yield i + 0.5
def dying(n=100):
    for i in range(n):
        yield Dying()
class Slotted(vp.VectorDouble):
    __slots__ = ("label",)
    def __getattribute__(self, name):
        wait()
        return object.__getattribute__(self, name)
class WithDict(vp.VectorDouble):
    def __getattribute__(self, name):
        wait()
        return object.__getattribute__(self, name)
def work(statement=compile(sys.argv[1], "<call>", "exec")):
    scope = dict(globals(), ints=vp.VectorInt(range(10)), floats=vp.VectorDouble(range(10)),
                 slotted=Slotted([1.0, 2.0]), with_dict=WithDict([1.0]))
    object.__setattr__(scope["slotted"], "label", "a")
    object.__setattr__(scope["with_dict"], "label", "b")
    while True:
        exec(statement, scope)
        del scope["ints"][10:], scope["floats"][10:]
threading.Thread(target=work, daemon=True).start()
running.wait()
time.sleep(0.01)
"""


# What UndefinedBehaviorSanitizer says of the binding layer's own handler
# that lets the forced unwind go on (catch (abi::__forced_unwind &)): that
# unwind has no exception object, and the handler's unused reference is
# what the null check flags.  The module's handlers are built without the
# check; the binding layer's header is not the module's to build so.
BINDING_LAYER_UNWIND_REPORT = re.compile(
    r"^\S*pybind11\.h:\d+:\d+: runtime error: reference binding to null pointer of type "
    r"'struct __forced_unwind'\n", re.MULTILINE)


# Each call of the child above, by name: the statement its thread repeats
# (ints, floats: plain vectors; slotted, with_dict: subclasses whose
# attribute reads call back).
DAEMON_CALLS = {
    "constructor": "vp.VectorInt(numbers())",
    "constructor, new items": "vp.VectorDouble(fresh())",
    "constructor, items with __del__": "vp.VectorDouble(dying())",
    "extend": "ints.extend(numbers())",
    "extend, new items": "floats.extend(fresh())",
    "extend, items with __del__": "floats.extend(dying())",
    "slice": "ints[2:4] = numbers(5)",
    "slice, new items": "floats[2:4] = fresh(5)",
    "+=": "floats += fresh()",
    "insert": "ints.insert(Index(), Index())",
    "append": "floats.append(Float())",
    "item": "floats[Index()] = Float()",
    "pop": "ints.append(0); ints.pop(Index())",
    "index": "floats.index(Equal())",
    "count": "floats.count(Equal())",
    "remove": "floats.remove(Equal()); floats.append(1.0)",
    "copy, slots": "copy.copy(slotted)",
    "copy, attributes": "copy.copy(with_dict)",
    "deepcopy": "copy.deepcopy(slotted)",
    "pickle": "slotted.__reduce_ex__(5)",
    "function": "vp.multiply_by_scalar_double(floats, Float())",
    "function, int scalar": "vp.multiply_by_scalar_int(ints, Index())",
}


@pytest.mark.parametrize("statement", DAEMON_CALLS.values(), ids=list(DAEMON_CALLS))
def test_a_daemon_thread_calling_back_into_python_at_exit_leaves_a_clean_exit(statement):
    import subprocess

    for _ in range(8):
        result = subprocess.run([sys.executable, "-c", DAEMON_IN_CALLBACK_AT_EXIT, statement],
                                capture_output=True, text=True, timeout=120)
        errors = BINDING_LAYER_UNWIND_REPORT.sub("", result.stderr)
        assert (result.returncode, errors) == (0, ""), result.stderr[-3000:]


def wait_for_child(pid, seconds):
    """The exit code of the child `pid`; a child still running after
    `seconds` is killed and the test fails (a child that hangs must not
    hang the suite)."""
    import os
    import signal
    import time

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    pytest.fail(f"a child forked during a multiply still ran after {seconds} s")


@pytest.mark.filterwarnings(FORK_IN_THREADS)
@pytest.mark.skipif(bool(EMULATOR), reason=(
    f"under {EMULATOR}, a child forked while other threads run can block for good on a lock of the emulator's own "
    "(the futex it waits on lies in qemu's memory), and each thread a multiply starts and joins keeps some of "
    "qemu's memory"))
def test_a_child_forked_during_a_multiply_can_resize_the_vector(vp):
    import os

    vec = vp.VectorDouble(np.zeros(4_000_000))  # 32 MB: each multiply lets go of the lock for a while
    stop = threading.Event()
    started = threading.Event()

    def work():
        while not stop.is_set():
            started.set()
            vp.multiply_by_scalar_double(vec, 2.0)

    thread = threading.Thread(target=work)
    thread.start()
    outcomes = []
    try:
        started.wait()
        for _ in range(10):
            pid = os.fork()
            if pid == 0:  # the child: only this thread, none multiplying
                code = 1
                try:
                    vec.append(1.0)
                    vec.extend([2.0, 3.0])
                    del vec[:2]
                    vec.clear()
                    code = 0 if len(vec) == 0 else 2
                except BufferError:
                    code = 3
                finally:
                    os._exit(code)
            outcomes.append(wait_for_child(pid, 60))
    finally:
        stop.set()
        thread.join(60)
    assert outcomes == [0] * 10
    vec.append(1.0)  # and the parent's pins are all given back
    assert len(vec) == 4_000_001


# Freed results are kept for reuse and given back by the allocator's own
# thread within a second or two; a child forked meanwhile has no such
# thread, and gives back at once what it inherited: before, an idle child
# held them for good.
KEPT_AT_FORK = """
import gc
import os
import numpy as np
import vantor_pybind as vp

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

large = vp.VectorDouble(np.ones(2_000_000))  # 16 MB results: mapped blocks
medium = vp.VectorDouble(np.ones(100_000))   # 800 kB results: heap blocks
before = resident()
results = [vp.multiply_by_scalar_double(large, 2.0) for _ in range(8)]
results += [vp.multiply_by_scalar_double(medium, 2.0) for _ in range(24)]
del results
gc.collect()  # PyPy frees the results only when it collects
kept = resident() - before
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.write(write, str(resident() - before).encode())
    os._exit(0)
os.waitpid(pid, 0)
print(kept >> 20, int(os.read(read, 64)) >> 20)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_a_child_forked_after_results_were_dropped_gives_back_the_kept_blocks(vp):
    import subprocess

    from conftest import is_sanitized

    if is_sanitized(vp):
        pytest.skip("the sanitized build keeps no freed block (its allocator checks every free)")

    result = subprocess.run([sys.executable, "-c", KEPT_AT_FORK], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    kept, in_child = map(int, result.stdout.split())  # MiB
    assert kept >= 100, "the parent kept no freed results: nothing to check"
    assert in_child < 16, (kept, in_child)
