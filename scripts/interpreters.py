"""The interpreters vantor_pybind supports, the one table of them: which
interpreter, on which machine, where it runs, and what runs there.

    python scripts/interpreters.py                      the table
    python scripts/interpreters.py packages SUITE ARCH  a Debian root's packages
    python scripts/interpreters.py root SUITE ARCH      its folder

Where an interpreter runs: "host" is this machine (CPython from pyenv or
PATH, scripts/find-python.sh; PyPy 3.9 from Debian bookworm's pypy3); a
Debian suite names the root of scripts/debian-root.sh (build/debian/
SUITE-ARCH) whose own package provides it, under qemu-user for aarch64.
Every interpreter gets a wheel from make dist (compiled by zig for glibc
2.17, tested there); `make test` runs the suite against a wheel built by
the place's own compiler for those marked so.

Read by noxfile.py (its sessions), scripts/build-wheels.py (the release
wheels), scripts/check-cibuildwheel.py (cibuildwheel's list) and
scripts/debian-root.sh (the roots' packages); tests/python/
test_interpreters.py holds pyproject.toml's classifiers and build list, and
the README, to it.  Only the standard library, any Python 3 (debian-root.sh
runs it with the system's python3).
"""
import pathlib
import sys
from collections import namedtuple

DEBIAN_ARCH = {"x86_64": "amd64", "aarch64": "arm64"}
REPO = pathlib.Path(__file__).resolve().parents[1]


def debian_root(suite, arch):
    """The folder of the Debian root SUITE-ARCH (scripts/debian-root.sh)."""
    return REPO / "build" / "debian" / ("%s-%s" % (suite, arch))


class Interpreter(namedtuple("Interpreter", "implementation version machine place make_test")):
    """One row: implementation ("cpython", "pypy"), its Python version
    (X.Y), the machine (x86_64, aarch64), the place (see above), and
    whether `make test` runs the suite there."""

    @property
    def name(self):
        """The name of its test session and build folders: 3.12, pypy3.11."""
        return self.version if self.implementation == "cpython" else "pypy" + self.version

    @property
    def debian_arch(self):
        return DEBIAN_ARCH[self.machine]

    @property
    def debian_root(self):
        return debian_root(self.place, self.debian_arch)

    @property
    def in_debian(self):
        return self.place != "host"

    @property
    def emulated(self):
        return self.machine != "x86_64"

    @property
    def program(self):
        """Its program inside its Debian root (a Debian root's only)."""
        return "/usr/bin/%s%s" % ("python" if self.implementation == "cpython" else "pypy", self.version)

    @property
    def python_tag(self):
        """The first part of its wheels' tag: cp39, pp311."""
        return ("cp" if self.implementation == "cpython" else "pp") + self.version.replace(".", "")

    @property
    def cibuildwheel_identifier(self):
        return "%s-manylinux_%s" % (self.python_tag, self.machine)

    def debian_packages(self):
        if self.implementation == "pypy":
            return ["pypy3", "pypy3-dev", "pypy3-venv"]
        # libpython3.X-testsuite: CPython's own test package, whose generic
        # sequence tests tests/python/test_sequence_suites.py runs.
        return ["python%s-dev" % self.version, "python%s-venv" % self.version,
                "libpython%s-testsuite" % self.version]


def _rows(implementation, machine, place, versions, make_test):
    return [Interpreter(implementation, v, machine, place, make_test) for v in versions]


INTERPRETERS = [
    *_rows("cpython", "x86_64", "host", ["3.9", "3.10", "3.11", "3.12", "3.13"], True),
    *_rows("cpython", "x86_64", "testing", ["3.14", "3.15"], True),
    *_rows("pypy", "x86_64", "host", ["3.9"], True),
    # Debian testing's (and unstable's) pypy3: PyPy 8.0.1, Python 3.11.
    *_rows("pypy", "x86_64", "testing", ["3.11"], True),
    # The arm64 suites that still carry each CPython; make test runs the
    # suite under emulation for 3.14 only (the emulated run is the longest).
    *_rows("cpython", "aarch64", "bullseye", ["3.9"], False),
    *_rows("cpython", "aarch64", "bookworm", ["3.11"], False),
    *_rows("cpython", "aarch64", "trixie", ["3.13"], False),
    *_rows("cpython", "aarch64", "testing", ["3.14"], True),
    *_rows("cpython", "aarch64", "testing", ["3.15"], False),
]


def select(implementation=None, machine=None, make_test=None):
    return [i for i in INTERPRETERS
            if (implementation is None or i.implementation == implementation)
            and (machine is None or i.machine == machine)
            and (make_test is None or i.make_test == make_test)]


def cpython_versions():
    """Every CPython version supported (on some machine), oldest first."""
    return sorted({i.version for i in select("cpython")}, key=lambda v: tuple(map(int, v.split("."))))


def find(implementation, version, machine):
    (found,) = [i for i in INTERPRETERS if (i.implementation, i.version, i.machine) == (implementation, version,
                                                                                          machine)]
    return found


def debian_packages(suite, arch):
    """The packages of the Debian root SUITE-ARCH: the interpreters placed
    there and, where `make test` builds the module inside, g++."""
    rows = [i for i in INTERPRETERS if i.place == suite and i.debian_arch == arch]
    packages = [p for i in rows for p in i.debian_packages()]
    if any(i.make_test for i in rows):
        packages.append("g++")
    return packages


def main(argv):
    if argv[:1] == ["packages"] and len(argv) == 3:
        print(" ".join(debian_packages(argv[1], argv[2])))
        return 0
    if argv[:1] == ["root"] and len(argv) == 3:
        print(debian_root(argv[1], argv[2]))
        return 0
    if argv:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    for i in INTERPRETERS:
        print("%-8s %-5s %-8s %-9s %s" % (i.implementation, i.version, i.machine, i.place,
                                          "make test" if i.make_test else "make dist"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
