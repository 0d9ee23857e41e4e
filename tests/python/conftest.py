import ast
import html
import os
import pathlib
import re
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, settings

# Property and model-based tests: a fixed, bounded run by default (so that
# the suite gives the same verdict every time) and a long random one on
# demand (make model-test).
settings.register_profile(
    "default", max_examples=60, stateful_step_count=40, deadline=None, derandomize=True, database=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile(
    "long", max_examples=3000, stateful_step_count=60, deadline=None, database=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.load_profile(os.environ.get("VANTOR_HYPOTHESIS_PROFILE", "default"))

if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib

REPO = pathlib.Path(__file__).resolve().parents[2]


def find_python(version):
    """Path of an installed CPython `version` ("3.10"), or None."""
    result = subprocess.run(
        [str(REPO / "scripts" / "find-python.sh"), version],
        capture_output=True,
        text=True,
        env={"PATH": "/usr/bin:/bin", "HOME": str(pathlib.Path.home())},
    )
    return result.stdout.strip() if result.returncode == 0 else None


def read_pyproject():
    """The source tree's pyproject.toml, where the distribution's metadata is written."""
    return tomllib.loads((REPO / "pyproject.toml").read_text(encoding="utf-8"))


@pytest.fixture(scope="session")
def docs_html(vp, tmp_path_factory):
    """The folder of the HTML pages Sphinx builds from docs/ against the
    installed module, with warnings as errors (nitpicky: every
    cross-reference resolves)."""
    root = tmp_path_factory.mktemp("docs")
    result = subprocess.run(
        [sys.executable, "-m", "sphinx", "-W", "--keep-going", "-E", "-q", "-b", "html",
         "-d", str(root / "doctrees"), str(REPO / "docs"), str(root / "html")],
        cwd=root, capture_output=True, text=True, timeout=300,
    )
    assert result.returncode == 0, result.stderr
    return root / "html"


def read_docs_page(docs_html, name):
    """The built page `name` ("index", "vectordouble"), entities unescaped."""
    return html.unescape((docs_html / f"{name}.html").read_text(encoding="utf-8"))


@pytest.fixture(scope="session")
def docs_page(docs_html):
    """The overview page: the functions and the table of the classes."""
    return read_docs_page(docs_html, "index")


@pytest.fixture(scope="session")
def vp():
    import vantor_pybind

    return vantor_pybind


@pytest.fixture(scope="session")
def stub_tree(vp):
    """The installed type stubs (vantor_pybind-stubs/__init__.pyi), parsed."""
    path = pathlib.Path(vp.__file__).parent / "vantor_pybind-stubs" / "__init__.pyi"
    return ast.parse(path.read_text(encoding="utf-8"))


def stub_methods(tree, class_name):
    """Method name -> the stub's definitions of it (one, or its overloads) in
    the stub's class `class_name`."""
    cls, = (node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == class_name)
    found = {}
    for item in cls.body:
        if isinstance(item, ast.FunctionDef):
            found.setdefault(item.name, []).append(item)
    return found


def generated_signatures(function):
    """The signatures pybind11 generated for `function`'s overloads, in
    order, as "(self: ..., x: float, /) -> None": its TypeError for
    arguments that no overload takes lists them; the docstrings are
    rewritten."""
    with pytest.raises(TypeError, match="incompatible function arguments") as error:
        function(*[object()] * 5)
    return re.findall(r"^    \d+\. (.*)$", str(error.value), re.MULTILINE)


def is_sanitized(module):
    """True when the module's library was built with AddressSanitizer."""
    with open(module.__file__, "rb") as library:
        return b"__asan_init" in library.read()


# The quick subset (pytest --quick): what finds a fault of one interpreter's
# or machine's build in minutes, with only requirements/test.txt installed.
# make test runs it on every interpreter and machine but the three that run
# the whole suite (docs/development.md); make test-all runs the whole suite
# everywhere.
QUICK_TESTS = frozenset({
    "test_module.py", "test_surface.py", "test_functions.py", "test_docstrings.py",
    "test_vectors.py", "test_vector_model.py", "test_bad_input.py", "test_conversion_errors.py",
    "test_vector_safety.py", "test_pickling.py", "test_reading_out.py", "test_quick_path.py",
    "test_threads.py",
})


# Under a user-mode emulator (VANTOR_EMULATOR) the quick subset leaves out
# what no emulator tells apart from this machine, at ten times the cost:
# the threads (qemu-user runs the guest's threads on the host's own memory
# ordering) and the model and callback tests (the same list logic on every
# machine).  make test-all runs them there too.
QUICK_TESTS_NOT_EMULATED = frozenset({"test_threads.py", "test_vector_model.py", "test_vector_safety.py"})


def pytest_addoption(parser):
    parser.addoption("--quick", action="store_true",
                     help="only the quick subset (conftest.py's QUICK_TESTS), for the other interpreters")


def pytest_configure(config):
    missing = sorted(name for name in QUICK_TESTS | QUICK_TESTS_NOT_EMULATED
                     if not (pathlib.Path(__file__).parent / name).is_file())
    if config.getoption("--quick") and missing:
        raise pytest.UsageError(f"QUICK_TESTS names files that do not exist: {', '.join(missing)}")


def pytest_ignore_collect(collection_path, config):
    if config.getoption("--quick") and collection_path.suffix == ".py" and collection_path.name.startswith("test_"):
        emulated = bool(os.environ.get("VANTOR_EMULATOR"))
        return collection_path.name not in QUICK_TESTS or (emulated and collection_path.name in QUICK_TESTS_NOT_EMULATED)
    return None


def pytest_sessionstart(session):
    # The sanitizer run must not quietly test an uninstrumented build.
    if os.environ.get("VANTOR_EXPECT_SANITIZED") == "1":
        import vantor_pybind

        if not is_sanitized(vantor_pybind):
            pytest.exit(f"{vantor_pybind.__file__} is not built with AddressSanitizer", returncode=3)


@pytest.fixture(scope="session")
def plain_allocator(vp):
    """Skips a test that needs a failed allocation to raise std::bad_alloc."""
    if is_sanitized(vp):
        pytest.skip("AddressSanitizer's operator new aborts the process instead of throwing std::bad_alloc")
