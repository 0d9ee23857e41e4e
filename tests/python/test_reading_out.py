"""Reading a vector's items out: tolist() (exact, where the repr rounds),
__array__ (what NumPy's typing reads the dtype from, NumPy imported only
when it is called) and index()'s signature as a list shows it."""
import subprocess
import sys

import numpy as np
import pytest

from facts import INT32_MIN, PYPY, PYPY_NO_METHOD_DOCS, UINT64_MAX, VECTOR_TYPE_IDS, VECTOR_TYPES


@pytest.mark.parametrize(
    "name, items, shown",
    [
        ("VectorDouble", [1 / 3, 9999999.0, 5e-324], "VectorDouble[0.333333, 1e+07, 4.94066e-324]"),
        ("VectorInt", [INT32_MIN, -1], f"VectorInt[{INT32_MIN}, -1]"),
        ("VectorULongInt", [UINT64_MAX, 0], f"VectorULongInt[{UINT64_MAX}, 0]"),
    ],
)
def test_tolist_gives_exact_python_numbers_where_the_repr_rounds(vp, name, items, shown):
    vec = getattr(vp, name)(items)
    assert repr(vec) == shown
    out = vec.tolist()
    assert out == items and [type(x) for x in out] == [type(x) for x in items]
    out.append(0)  # a new list each time, not a view
    assert len(vec) == len(items)


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
@pytest.mark.skipif(PYPY, reason="NumPy on PyPy never lets go of its export of a vector, so the vector cannot grow after")
def test_array_is_a_view_of_the_element_dtype_or_a_copy_on_request(vp, kind):
    vec = getattr(vp, kind.name)(kind.samples)
    view = vec.__array__()
    assert view.dtype == kind.dtype and view.tolist() == kind.samples
    view[0] = kind.samples[1]
    assert vec[0] == kind.samples[1]  # shares the vector's memory
    with pytest.raises(BufferError):
        vec.append(kind.samples[0])  # the view holds the buffer
    del view
    copied = vec.__array__(copy=True)
    copied[0] = kind.samples[2]
    assert vec[0] == kind.samples[1]
    vec.append(kind.samples[0])  # a copy holds nothing
    as_float = vec.__array__(np.float32)
    assert as_float.dtype == np.float32 and len(as_float) == len(vec)
    with pytest.raises(ValueError, match="avoid copy"):
        vec.__array__(np.float32, copy=False)
    assert vec.__array__(kind.dtype, copy=False).dtype == kind.dtype


def test_numpy_is_imported_only_when_an_array_is_asked_for(tmp_path):
    code = (
        "import sys, vantor_pybind as vp\n"
        "v = vp.VectorDouble([1.0]); v.tolist(); v.append(2.0)\n"
        "print('numpy' in sys.modules)\n"
        "print(type(v.__array__()).__name__)\n"
    )
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "ndarray"]


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
def test_index_signature_names_sys_maxsize_as_a_lists_does(vp):
    for cls in (vp.VectorDouble, vp.VectorInt, vp.VectorULongInt):
        assert cls.index.__text_signature__ == list.index.__text_signature__
