"""The module as the interpreter sees it: entry, version gate, namespace."""
import ast
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

from conftest import find_python, generated_signatures, read_pyproject
from facts import FUNCTIONS, PYPY


def test_runs_against_the_installed_module(vp):
    installed = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
    assert installed in pathlib.Path(vp.__file__).resolve().parents


def test_module_doc(vp):
    assert vp.__doc__ == "Python binding of Vantor"


def test_namespace_holds_the_bindings_in_registration_order(vp):
    names = [name for name in vars(vp) if not name.startswith("__") or name in ("__doc__", "__version__")]
    assert names == [
        "__doc__",
        "VectorDouble",
        "VectorInt",
        "VectorULongInt",
        "ConversionError",
        "ConversionOverflowError",
        "hello",
        "multiply_by_scalar_double",
        "multiply_by_scalar_int",
        "multiply_by_scalar_size_t",
        "get_vantor_version",
        "__version__",
    ]


def test_version_is_the_one_pyproject_declares(vp):
    # Read from the same file the build reads it from, whatever built the module.
    assert vp.__version__ == read_pyproject()["project"]["version"]
    assert vp.get_vantor_version() == "Vantor 1.0.5"


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm (binutils) not installed")
def test_entry_is_the_only_exported_symbol(vp):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", vp.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit_vantor_pybind"]


# Loads the library under another interpreter.  Before trying, it lists the
# C-API symbols that the library needs and this interpreter lacks (argv[2:]
# are the ones it needs): the dynamic loader refuses the library for any of
# them before the version gate can run.
LOAD_WITH_FILE_LOADER = """
import ctypes, importlib.machinery, importlib.util, sys
path, needed = sys.argv[1], sys.argv[2:]
process = ctypes.CDLL(None)
missing = [name for name in needed if not hasattr(process, name)]
loader = importlib.machinery.ExtensionFileLoader("vantor_pybind", path)
spec = importlib.util.spec_from_file_location("vantor_pybind", path, loader=loader)
try:
    importlib.util.module_from_spec(spec)
except ImportError as error:
    print(repr((str(error), sys.version, missing)))
else:
    print(repr(("imported", sys.version, missing)))
"""

THIS_VERSION = "%d.%d" % sys.version_info[:2]
OTHER_VERSIONS = [v for v in ("3.8", "3.9", "3.10", "3.11", "3.12", "3.13", "3.14", "3.15") if v != THIS_VERSION]


@pytest.fixture(scope="module")
def needed_c_api(vp):
    """The interpreter's symbols that the library leaves for the loader to bind."""
    if shutil.which("nm") is None:
        pytest.skip("nm (binutils) not installed")
    out = subprocess.run(
        ["nm", "-D", "--undefined-only", vp.__file__], capture_output=True, text=True, check=True
    ).stdout
    symbols = [line.split()[-1].partition("@")[0] for line in out.splitlines()]
    return [name for name in symbols if name.startswith(("Py", "_Py"))]


def load_under(version, library, needed=()):
    """(outcome, that interpreter's sys.version, needed symbols it lacks)."""
    python = find_python(version)
    if python is None:
        pytest.skip(f"CPython {version} is not installed")
    result = subprocess.run(
        [python, "-c", LOAD_WITH_FILE_LOADER, library, *needed], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    return ast.literal_eval(result.stdout.strip())


@pytest.mark.parametrize("version", OTHER_VERSIONS)
def test_other_interpreters_refuse_the_module(vp, needed_c_api, version):
    # An interpreter that has every symbol the library needs loads it, and
    # the version gate refuses it naming both versions; one that lacks some
    # cannot load the library at all: an ImportError either way.
    outcome, interpreter_version, missing = load_under(version, vp.__file__, needed_c_api)
    if missing:
        assert outcome.startswith(vp.__file__ + ": undefined symbol: ")
        assert outcome.rpartition(": ")[2] in missing
    else:
        assert outcome == (
            f"Python version mismatch: module was compiled for Python {THIS_VERSION}, "
            f"but the interpreter version is incompatible: {interpreter_version}."
        )


@pytest.mark.skipif(PYPY, reason="loads the library under the CPython of the same version, which a PyPy build is not for")
def test_same_version_loads_through_the_file_loader(vp):
    outcome, _, _ = load_under(THIS_VERSION, vp.__file__)
    assert outcome == "imported"


@pytest.mark.parametrize("name", FUNCTIONS)
def test_generated_signature(vp, name):
    # The TypeError for incompatible arguments quotes what the binding layer
    # generated, whatever the docstring shows.
    assert generated_signatures(getattr(vp, name)) == [FUNCTIONS[name].signature[len(name):]]


@pytest.mark.skipif(PYPY, reason="PyPy's own functions (len) are of another type than those of its C API")
def test_functions_are_builtin_functions(vp):
    for name in FUNCTIONS:
        assert type(getattr(vp, name)) is type(len), name
