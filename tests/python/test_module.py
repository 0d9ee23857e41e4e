"""The module as the interpreter sees it: entry, version gate, namespace."""
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

from conftest import find_python, generated_signatures
from facts import FUNCTIONS


def test_runs_against_the_installed_module(vp):
    installed = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
    assert installed in pathlib.Path(vp.__file__).resolve().parents


def test_module_doc(vp):
    assert vp.__doc__ == "Python binding of Vantor"


def test_namespace_holds_the_bindings_in_registration_order(vp):
    names = [name for name in vars(vp) if not name.startswith("__") or name == "__doc__"]
    assert names == [
        "__doc__",
        "VectorDouble",
        "VectorInt",
        "VectorULongInt",
        "hello",
        "multiply_by_scalar_double",
        "multiply_by_scalar_int",
        "multiply_by_scalar_size_t",
        "get_vantor_version",
    ]


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm (binutils) not installed")
def test_entry_is_the_only_exported_symbol(vp):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", vp.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit_vantor_pybind"]


LOAD_WITH_FILE_LOADER = """
import importlib.machinery, importlib.util, sys
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("vantor_pybind", path)
spec = importlib.util.spec_from_file_location("vantor_pybind", path, loader=loader)
try:
    importlib.util.module_from_spec(spec)
except ImportError as error:
    print(repr((str(error), sys.version)))
else:
    print("imported")
"""


def load_under(version, library):
    python = find_python(version)
    if python is None:
        pytest.skip(f"CPython {version} is not installed")
    result = subprocess.run(
        [python, "-c", LOAD_WITH_FILE_LOADER, library], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.parametrize("version", ["3.10", "3.11", "3.12"])
def test_version_gate_refuses_later_interpreters(vp, version):
    message, interpreter_version = eval(load_under(version, vp.__file__))
    assert message == (
        "Python version mismatch: module was compiled for Python 3.9, but the interpreter "
        f"version is incompatible: {interpreter_version}."
    )


@pytest.mark.parametrize("version", ["3.8", "3.13"])
def test_interpreters_without_the_3_9_c_api_refuse_the_library(vp, version):
    # These lack C-API symbols the library links against, so the dynamic
    # loader refuses it before the version gate runs: still an ImportError.
    outcome = load_under(version, vp.__file__)
    assert outcome != "imported"
    message, _ = eval(outcome)
    assert "undefined symbol" in message


def test_same_version_loads_through_the_file_loader(vp):
    assert load_under("3.9", vp.__file__) == "imported"


@pytest.mark.parametrize("name", FUNCTIONS)
def test_generated_signature(vp, name):
    # The TypeError for incompatible arguments quotes what the binding layer
    # generated, whatever the docstring shows.
    assert generated_signatures(getattr(vp, name), name) == [FUNCTIONS[name].signature[len(name):]]


def test_functions_are_builtin_functions(vp):
    for name in FUNCTIONS:
        assert type(getattr(vp, name)) is type(len), name
