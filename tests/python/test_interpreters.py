"""The places that list the supported interpreters agree with their one
table, scripts/interpreters.py: pyproject.toml's classifiers and
cibuildwheel's build list, the README's wheels per machine, and the Debian
roots' packages (which scripts/debian-root.sh takes from the table)."""
import importlib.util
import re
import subprocess
import sys

import pytest

from conftest import REPO, read_pyproject

spec = importlib.util.spec_from_file_location("interpreters", REPO / "scripts" / "interpreters.py")
interpreters = importlib.util.module_from_spec(spec)
spec.loader.exec_module(interpreters)
PYPROJECT = read_pyproject()
IMPLEMENTATIONS = {"cpython": "CPython", "pypy": "PyPy"}


def version_key(version):
    return tuple(map(int, version.split(".")))


def test_the_classifiers_name_each_python_version_and_implementation_of_the_table():
    classifiers = PYPROJECT["project"]["classifiers"]
    versions = [c.rsplit(" :: ", 1)[1] for c in classifiers if re.fullmatch(r"Programming Language :: Python :: 3\.\d+", c)]
    implementations = {c.rsplit(" :: ", 1)[1] for c in classifiers if ":: Implementation ::" in c}
    assert versions == sorted({i.version for i in interpreters.INTERPRETERS}, key=version_key)
    assert implementations == {IMPLEMENTATIONS[i.implementation] for i in interpreters.INTERPRETERS}
    oldest = min((i.version for i in interpreters.INTERPRETERS), key=version_key)
    assert PYPROJECT["project"]["requires-python"] == f">={oldest}"


def test_cibuildwheel_builds_exactly_the_wheels_of_the_table():
    table = PYPROJECT["tool"]["cibuildwheel"]
    assert sorted(table["build"]) == sorted(i.cibuildwheel_identifier for i in interpreters.INTERPRETERS)
    assert sorted(table["linux"]["archs"]) == sorted({i.machine for i in interpreters.INTERPRETERS})


def readme_list(machine):
    """What the README says has wheels for `machine`: {implementation: [versions]}."""
    text = re.sub(r"\s+", " ", (REPO / "README.md").read_text(encoding="utf-8"))
    (stated,) = re.findall(rf"{machine} \(([^)]*)\)", text.split("`make dist` builds wheels for Linux on", 1)[1][:400])
    found = {}
    for name, versions in re.findall(r"(CPython|PyPy) ([\d., and]+\d)", stated):
        found[name] = re.findall(r"3\.\d+", versions)
    return found


@pytest.mark.parametrize("machine", sorted(interpreters.DEBIAN_ARCH))
def test_the_readme_says_which_interpreters_have_wheels_for_each_machine(machine):
    expected = {}
    for i in interpreters.select(machine=machine):
        expected.setdefault(IMPLEMENTATIONS[i.implementation], []).append(i.version)
    assert readme_list(machine) == {name: sorted(v, key=version_key) for name, v in expected.items()}


@pytest.mark.parametrize("place, arch", sorted({(i.place, i.debian_arch) for i in interpreters.INTERPRETERS
                                                if i.in_debian}))
def test_each_debian_root_installs_its_interpreters(place, arch):
    packages = subprocess.run([sys.executable, str(REPO / "scripts" / "interpreters.py"), "packages", place, arch],
                              capture_output=True, text=True, check=True).stdout.split()
    for i in interpreters.INTERPRETERS:
        if (i.place, i.debian_arch) == (place, arch):
            assert set(i.debian_packages()) <= set(packages)
    assert "interpreters.py\" packages" in (REPO / "scripts" / "debian-root.sh").read_text()
