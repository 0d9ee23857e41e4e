"""Prints the build tools that pyproject.toml's [build-system] requires,
one a line, as pip reads a requirements file:

    python scripts/build-requires.py > build-requires.txt

They are pinned there, and only there: an isolated build (`pip install .`)
reads them from it, and every environment that builds without isolation
(.venv, scripts/build-wheel.sh, scripts/build-wheels.py) or compiles
against pybind11's headers (the pyfuzz session) installs this list, with
requirements/build.txt for the rest (CMake, Ninja, their dependencies).
Only the standard library, any Python 3.
"""
import ast
import pathlib
import re
import sys

PYPROJECT = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"


def build_requires():
    text = PYPROJECT.read_text(encoding="utf-8")
    table = text.split("[build-system]", 1)[1].split("\n[", 1)[0]
    match = re.search(r"^requires\s*=\s*(\[[^\]]*\])", table, re.MULTILINE)
    if match is None:
        sys.exit("error: pyproject.toml's [build-system] has no requires list")
    return ast.literal_eval(match.group(1))


if __name__ == "__main__":
    for requirement in build_requires():
        print(requirement)
