"""Python code that tries to make a vector read freed memory or crash.

Each case runs in a child process, so that a crash fails that case alone,
and prints what it observed; the sanitized run (make sanitize-test) runs
the same table under AddressSanitizer.  The classes of fault:

- an export taken by Python code that runs in the middle of a call (an
  argument's __float__ or __index__, an iterable, another thread) must not
  be left pointing at storage the call frees;
- an iterator must not hold a pointer into storage that a change frees;
- slice bounds whose __index__ changes the vector are resolved before the
  vector's length is read;
- an instance made by __new__ alone, or relabelled by assigning __class__,
  must not expose storage it does not own;
- a slice assigned from the vector itself reads every item before it is
  overwritten;
- no Python call may abort the process (pickling by any protocol);
- a misaligned buffer is read byte by byte;
- importing in a subinterpreter fails instead of waiting forever, whether or
  not the main interpreter imported first;
- loading the library a second time leaves the first load's classes working.
"""
import subprocess
import sys
import textwrap

import pytest

from facts import PYPY, resize_refused

PRELUDE = """
import gc, pickle, sys, threading
import numpy as np
import vantor_pybind as vp
V = vp.VectorDouble

class Sneaky:
    '''Converts to `value` after running `action` (on whatever it closes over).'''
    def __init__(self, value, action):
        self.value, self.action = value, action
    def __float__(self):
        self.action()
        return float(self.value)
    def __index__(self):
        self.action()
        return int(self.value)

views = []
def take_view(v):
    return lambda: views.append(memoryview(v))

def end_exports():
    # PyPy ends an export only when its collector frees the view.
    if sys.implementation.name == "pypy":
        gc.collect()

def attempt(call):
    try:
        return repr(call())
    except Exception as error:
        return type(error).__name__ + ": " + str(error)
"""

RESIZE_REFUSED = "BufferError: " + resize_refused("VectorDouble")

# (label, snippet, expected standard output)
CASES = [
    # -- Exports taken in the middle of a call. --------------------------
    ("append: __float__ takes a view", """
        v = V([1.0] * 4)
        print(attempt(lambda: v.append(Sneaky(2.0, take_view(v)))), list(v), views[0].tolist())
        """, f"{RESIZE_REFUSED} [1.0, 1.0, 1.0, 1.0] [1.0, 1.0, 1.0, 1.0]"),
    ("insert: index's __index__ takes a view", """
        v = vp.VectorInt([1, 2])
        print(attempt(lambda: v.insert(Sneaky(0, take_view(v)), 5)), list(v))
        """, f"BufferError: {resize_refused('VectorInt')} [1, 2]"),
    ("pop: index's __index__ takes a view", """
        v = vp.VectorULongInt([1, 2])
        print(attempt(lambda: v.pop(Sneaky(0, take_view(v)))), list(v))
        """, f"BufferError: {resize_refused('VectorULongInt')} [1, 2]"),
    ("del: index's __index__ takes a view", """
        v = V([1.0, 2.0])
        print(attempt(lambda: v.__delitem__(Sneaky(0, take_view(v)))), list(v))
        """, f"{RESIZE_REFUSED} [1.0, 2.0]"),
    ("extend: a generator takes a view half-way", """
        v = V([1.0] * 3)
        def items():
            yield 2.0
            views.append(memoryview(v))
            yield 3.0
        print(attempt(lambda: v.extend(items())), list(v), views[0].tolist())
        """, f"{RESIZE_REFUSED} [1.0, 1.0, 1.0] [1.0, 1.0, 1.0]"),
    ("extend: a list item's __float__ takes a view", """
        v = V([1.0])
        print(attempt(lambda: v.extend([2.0, Sneaky(3.0, take_view(v))])), list(v))
        """, f"{RESIZE_REFUSED} [1.0]"),
    ("extend: a failing generator after a view", """
        v = V([1.0])
        def items():
            views.append(np.asarray(v))
            yield 2.0
            raise ValueError("stop")
        print(attempt(lambda: v.extend(items())), list(v), views[0].tolist())
        """, "ValueError: stop [1.0] [1.0]"),
    ("__init__ again: an item's __float__ takes a view", """
        v = V([1.0])
        print(attempt(lambda: v.__init__([Sneaky(2.0, take_view(v)), 3.0])), list(v))
        """, f"{RESIZE_REFUSED} [1.0]"),
    ("__init__ again, same length: written in place", """
        v = V([1.0, 2.0])
        print(attempt(lambda: v.__init__([Sneaky(5.0, take_view(v)), 6.0])), list(v), views[0].tolist())
        """, "None [5.0, 6.0] [5.0, 6.0]"),
    ("another thread takes a view while extend iterates", """
        v = V([1.0] * 3)
        started, taken = threading.Event(), threading.Event()
        def items():
            yield 2.0
            started.set()
            taken.wait()
            yield 3.0
        def taker():
            started.wait()
            views.append(memoryview(v))
            taken.set()
        thread = threading.Thread(target=taker)
        thread.start()
        outcome = attempt(lambda: v.extend(items()))
        thread.join()
        print(outcome, list(v), views[0].tolist())
        """, f"{RESIZE_REFUSED} [1.0, 1.0, 1.0] [1.0, 1.0, 1.0]"),
    ("a view released inside the call: the resize goes ahead", """
        v = V([1.0])
        view = memoryview(v)
        def release():
            view.release()
            end_exports()
        print(attempt(lambda: v.append(Sneaky(2.0, release))), list(v))
        """, "None [1.0, 2.0]"),
    # -- Iterators. --------------------------------------------------------
    ("iteration follows a growing vector", """
        v = V([1.0, 2.0])
        seen = []
        for x in v:
            seen.append(x)
            if len(v) < 1000:
                v.append(x + 2)
        print(len(seen), seen[:4], seen[-1])
        """, "1000 [1.0, 2.0, 3.0, 4.0] 1000.0"),
    ("iteration after the vector is cleared", """
        v = V([1.0, 2.0, 3.0])
        it = iter(v)
        first = next(it)
        v.clear()
        print(first, attempt(lambda: next(it)), attempt(lambda: next(it)))
        """, "1.0 StopIteration:  StopIteration:"),
    ("an exhausted iterator stays exhausted", """
        v = V([1.0])
        it = iter(v)
        print(list(it), end=" ")
        v.append(2.0)
        print(list(it), it.__length_hint__())
        """, "[1.0] [] 0"),
    ("an iterator keeps its vector alive", """
        it = iter(V([4.0, 5.0]))
        gc.collect()
        print(list(it))
        """, "[4.0, 5.0]"),
    # -- Slice bounds whose __index__ changes the vector. -----------------
    ("v[s:] with s clearing the vector", """
        v = V([1.0, 2.0, 3.0])
        print(attempt(lambda: v[Sneaky(1, v.clear):]), list(v))
        """, "VectorDouble[] []"),
    ("del v[s:] with s clearing the vector", """
        v = V([1.0, 2.0, 3.0])
        print(attempt(lambda: v.__delitem__(slice(Sneaky(1, v.clear), None))), list(v))
        """, "None []"),
    ("v[s:] = w with s clearing the vector", """
        v = V([1.0, 2.0, 3.0])
        print(attempt(lambda: v.__setitem__(slice(Sneaky(1, v.clear), None), V([5.0, 6.0]))), list(v))
        """, "None [5.0, 6.0]"),
    ("v[:s] = w with s shrinking w", """
        v, w = V([1.0, 2.0, 3.0]), V([5.0, 6.0])
        print(attempt(lambda: v.__setitem__(slice(None, Sneaky(2, lambda: w.pop())), w)), list(v))
        """, "None [5.0, 3.0]"),
    # -- Slice assignment whose items' conversion changes the vector: the
    # bounds are resolved against the length once every item is converted.
    ("v[1:2] = items, the first clearing the vector", """
        v = V([1.0, 2.0, 3.0])
        print(attempt(lambda: v.__setitem__(slice(1, 2), [Sneaky(5.0, v.clear), 6.0])), list(v))
        """, "None [5.0, 6.0]"),
    ("v[::2] = items, the first growing the vector", """
        v = V([1.0, 2.0, 3.0])
        grow = lambda: v.extend([0.0] * 1000)
        print(attempt(lambda: v.__setitem__(slice(None, None, 2), [Sneaky(5.0, grow), 6.0])), len(v))
        """, "ValueError: attempt to assign sequence of size 2 to extended slice of size 502 1003"),
    ("v[::-1] = items, the first shrinking the vector to fit", """
        v = V([1.0, 2.0, 3.0])
        print(attempt(lambda: v.__setitem__(slice(None, None, -1), [Sneaky(9.0, v.pop), 8.0])), list(v))
        """, "None [8.0, 9.0]"),
    ("v[0:1] = items, the first taking a view", """
        v = vp.VectorInt([1, 2])
        print(attempt(lambda: v.__setitem__(slice(0, 1), [Sneaky(5, take_view(v)), 6])), list(v))
        """, f"BufferError: {resize_refused('VectorInt')} [1, 2]"),
    ("v[k:k] = v, growing from itself", """
        v = vp.VectorInt([1, 2])
        v[2:] = v
        v[1:1] = v
        print(list(v))
        """, "[1, 1, 2, 1, 2, 2, 1, 2]"),
    # -- Repetition whose count's __index__ changes the vector. -----------
    ("v * n, n clearing the vector", """
        v = V([1.0, 2.0])
        print(attempt(lambda: v * Sneaky(3, v.clear)), attempt(lambda: Sneaky(2, lambda: v.append(4.0)) * v))
        """, "VectorDouble[] VectorDouble[4, 4]"),
    ("v *= n, n growing the vector, then taking a view", """
        v = vp.VectorULongInt([1])
        v *= Sneaky(2, lambda: v.append(2))
        def imul(n):
            global v
            v *= n
        print(list(v), attempt(lambda: imul(Sneaky(2, take_view(v)))), list(v))
        """, f"[1, 2, 1, 2] BufferError: {resize_refused('VectorULongInt')} [1, 2, 1, 2]"),
    ("v[::s] with s growing the vector", """
        v = vp.VectorInt([1, 2])
        print(attempt(lambda: v[::Sneaky(-1, lambda: v.extend(range(3, 9)))]))
        """, "VectorInt[8, 7, 6, 5, 4, 3, 2, 1]"),
    ("del v[::-1] and del v[1::-2]", """
        v, w = V([1.0, 2.0, 3.0, 4.0]), V([1.0, 2.0, 3.0, 4.0, 5.0])
        del v[::-1]
        del w[3::-2]
        print(list(v), list(w))
        """, "[] [1.0, 3.0, 5.0]"),
    # -- Instances that own no vector, or another type's. -----------------
    ("__new__ without __init__ gives an empty vector", """
        for cls in (vp.VectorDouble, vp.VectorInt, vp.VectorULongInt):
            v = cls.__new__(cls)
            view = memoryview(v)
            print(len(v), view.nbytes, view.shape, end=" ")
            view.release()
            end_exports()
            v.append(1)
            print(list(v), end="; ")
        print()
        """, "0 0 (0,) [1.0]; 0 0 (0,) [1]; 0 0 (0,) [1];"),
    ("object.__new__ of a vector class is refused", """
        print(attempt(lambda: object.__new__(V)))
        """, "TypeError: object.__new__(vantor_pybind.VectorDouble) is not safe, use vantor_pybind.VectorDouble.__new__()"),
    ("__class__ assignment between the vector classes", """
        classes = [vp.VectorDouble, vp.VectorInt, vp.VectorULongInt]
        outcomes = set()
        for a in classes:
            for b in classes:
                if a is not b:
                    v = a([1])
                    outcomes.add(attempt(lambda: setattr(v, "__class__", b)).split(":")[0])
                    outcomes.add(type(v).__name__ == a.__name__)
        print(sorted(map(str, outcomes)))
        """, "['True', 'TypeError']"),
    ("__class__ assignment between subclasses of two vector classes", """
        class D(vp.VectorDouble):
            __slots__ = ()
        class I(vp.VectorInt):
            __slots__ = ()
        class DD(vp.VectorDouble):
            pass
        class II(vp.VectorInt):
            pass
        i, ii = I([1]), II([1])
        print(attempt(lambda: setattr(i, "__class__", D)).split(":")[0],
              attempt(lambda: setattr(ii, "__class__", DD)).split(":")[0], list(i), list(ii))
        """, "TypeError TypeError [1] [1]"),
    # -- Slices assigned from the vector itself. ---------------------------
    ("v[::-1] = v", """
        v = vp.VectorInt([1, 2, 3, 4])
        v[::-1] = v
        print(list(v))
        """, "[4, 3, 2, 1]"),
    ("v[1:3] = v[0:2] and v[::2] = v[1::2]", """
        v, w = vp.VectorInt([1, 2, 3, 4]), vp.VectorInt([1, 2, 3, 4])
        v[1:3] = v[0:2]
        w[::2] = w[1::2]
        print(list(v), list(w))
        """, "[1, 1, 2, 4] [2, 2, 4, 4]"),
    ("v.extend(v)", """
        v = V([1.0, 2.0])
        v.extend(v)
        print(list(v))
        """, "[1.0, 2.0, 1.0, 2.0]"),
    # -- Nothing aborts. ---------------------------------------------------
    ("pickling by every protocol", """
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for cls in (vp.VectorDouble, vp.VectorInt, vp.VectorULongInt):
                try:
                    pickle.loads(pickle.dumps(cls([1, 2]), protocol=protocol))
                except Exception:
                    pass
        print("alive")
        """, "alive"),
    # -- Misaligned buffers. -----------------------------------------------
    ("a misaligned contiguous buffer", """
        raw = bytearray(41)
        raw[1:41] = np.array([1.5, -2.0, 3.25, 0.0, 1e300]).tobytes()
        view = memoryview(raw)[1:41].cast("d")
        print(list(V(view)), list(V(view[::-2])))
        """, "[1.5, -2.0, 3.25, 0.0, 1e+300] [1e+300, 3.25, 1.5]"),
    ("a misaligned buffer of another element type", """
        raw = bytearray(9)
        print(list(vp.VectorULongInt(memoryview(raw)[1:9].cast("Q"))),
              list(vp.VectorInt(memoryview(raw)[1:9].cast("i"))))
        """, "[0] [0, 0]"),
]


# What PyPy cannot do: its object.__new__ makes an instance of any class.
PYPY_CANNOT = {"object.__new__ of a vector class is refused": "PyPy's object.__new__ makes instances of C classes "
                                                              "without asking them (the vector made is empty and works)"}


@pytest.mark.parametrize("snippet, expected", [
    pytest.param(*c[1:], marks=pytest.mark.skipif(PYPY and c[0] in PYPY_CANNOT, reason=PYPY_CANNOT.get(c[0], "")))
    for c in CASES], ids=[c[0] for c in CASES])
def test_vector_survives(snippet, expected):
    code = PRELUDE + textwrap.dedent(snippet)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (result.returncode, result.stdout.strip()) == (0, expected), result.stderr[-3000:]


SUBINTERPRETER_IMPORT = '''
import _testcapi
_testcapi.run_in_subinterp("""
try:
    import vantor_pybind as vp
    print(list(vp.multiply_by_scalar_int(vp.VectorInt([1, 2]), 2)), flush=True)
except ImportError as error:
    print("ImportError:", error, flush=True)
""")
'''
IN_MAIN = """
import vantor_pybind as vp
print(list(vp.multiply_by_scalar_int(vp.VectorInt([1, 2]), 3)), flush=True)
"""
AN_ERROR_IN_MAIN = """
try:
    vp.VectorInt().pop()
except IndexError as error:
    print(error)
"""
REFUSED = "ImportError: vantor_pybind cannot be imported in a subinterpreter; import it in the main interpreter\n"


@pytest.mark.skipif(PYPY, reason="PyPy has no subinterpreters")
@pytest.mark.parametrize("main_first", [False, True], ids=["subinterpreter first", "main interpreter first"])
def test_a_subinterpreter_import_fails_cleanly_whichever_came_first(main_first):
    # The binding layer's state lives in the main interpreter: a
    # subinterpreter must not reach it, not even through a copy of the
    # module that the main interpreter made.  An error raised through that
    # state afterwards must still work in the main interpreter.
    pytest.importorskip("_testcapi")
    if main_first:
        script, lines = IN_MAIN + SUBINTERPRETER_IMPORT, ["[3, 6]\n", REFUSED]
    else:
        script, lines = SUBINTERPRETER_IMPORT + IN_MAIN, [REFUSED, "[3, 6]\n"]
    result = subprocess.run([sys.executable, "-c", script + AN_ERROR_IN_MAIN], capture_output=True, text=True,
                            timeout=60)
    assert (result.returncode, result.stdout) == (0, "".join(lines) + "pop from empty vector\n"), result.stderr[-3000:]


SECOND_LOAD = """
import importlib.machinery, importlib.util, os, sys, tempfile
import vantor_pybind as vp
first = vp.VectorDouble([1.0, 2.0])
link = os.path.join(tempfile.mkdtemp(), os.path.basename(vp.__file__))
os.symlink(vp.__file__, link)
loader = importlib.machinery.ExtensionFileLoader("vantor_pybind", link)
spec = importlib.util.spec_from_file_location("vantor_pybind", link, loader=loader)
again = importlib.util.module_from_spec(spec)
loader.exec_module(again)
# A re-import after the module left sys.modules, too.
del sys.modules["vantor_pybind"]
import vantor_pybind as third
for module in (again, third):
    print(module is not vp, module.VectorDouble is vp.VectorDouble, first == module.VectorDouble([1.0, 2.0]),
          type(first[:1]) is module.VectorDouble, list(module.multiply_by_scalar_double(first, 2.0)))
"""


def test_a_second_load_of_the_library_shares_the_first_loads_classes():
    result = subprocess.run([sys.executable, "-c", SECOND_LOAD], capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (0, "True True True True [2.0, 4.0]\n" * 2), result.stderr[-3000:]


ERROR_MESSAGES = [
    (lambda vp: vp.VectorDouble([1.0])[10], IndexError, "vector index out of range"),
    (lambda vp: vp.VectorDouble([1.0]).__setitem__(-2, 1.0), IndexError, "vector assignment index out of range"),
    (lambda vp: vp.VectorDouble([1.0]).__delitem__(1), IndexError, "vector assignment index out of range"),
    (lambda vp: vp.VectorDouble().pop(), IndexError, "pop from empty vector"),
    (lambda vp: vp.VectorDouble([1.0]).pop(3), IndexError, "pop index out of range"),
    (lambda vp: vp.VectorInt([1])[::-1].__setitem__(slice(None, None, -1), [1, 2]), ValueError,
     "attempt to assign sequence of size 2 to extended slice of size 1"),
    (lambda vp: vp.VectorDouble().remove(1.0), ValueError, "vector.remove(x): x not in vector"),
    (lambda vp: vp.VectorDouble(["1"]), RuntimeError, "item 0 of the iterable: '1' (str) cannot be stored in a "
     "VectorDouble: it holds floats from -1.7976931348623157e+308 to 1.7976931348623157e+308"),
    (lambda vp: vp.VectorInt().extend([1.5]), TypeError,
     "item 0 of the iterable: 1.5 (float) cannot be stored in a VectorInt: it holds integers from -2147483648 to "
     "2147483647"),
    (lambda vp: vp.VectorULongInt([-1]), OverflowError, "item 0 of the iterable: -1 (int) cannot be stored in a "
     "VectorULongInt: it holds integers from 0 to 18446744073709551615"),
    (lambda vp: vp.VectorInt().append(1.5), TypeError, "the value given to VectorInt.append(): 1.5 (float) cannot "
     "be stored in a VectorInt: it holds integers from -2147483648 to 2147483647"),
    (lambda vp: vp.VectorDouble(__import__("numpy").zeros(1, "f")), TypeError,
     "Format mismatch (Python: f C++: d); VectorDouble takes float64, and this numpy.ndarray holds float32: "
     "pass arr.astype(numpy.float64)"),
    (lambda vp: vp.VectorInt([1]).index(2), ValueError, "vector.index(x): x not in vector"),
]


@pytest.mark.parametrize("call, error, message", ERROR_MESSAGES)
def test_errors_say_what_went_wrong(vp, call, error, message):
    with pytest.raises(error) as raised:
        call(vp)
    assert str(raised.value) == message
