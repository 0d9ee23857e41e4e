import pathlib
import subprocess

import pytest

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


@pytest.fixture(scope="session")
def vp():
    import vantor_pybind

    return vantor_pybind
