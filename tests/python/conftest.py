import os
import pathlib
import subprocess
import sys

import pytest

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
def vp():
    import vantor_pybind

    return vantor_pybind


def is_sanitized(module):
    """True when the module's library was built with AddressSanitizer."""
    with open(module.__file__, "rb") as library:
        return b"__asan_init" in library.read()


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
