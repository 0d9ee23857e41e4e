"""The examples say how to install what they need: every module an example
imports, beyond the standard library, comes from its `pip install` line."""
import ast
import importlib.util
import re
import sys
import sysconfig

import pytest

from conftest import REPO

EXAMPLES = sorted((REPO / "examples").glob("*.py"))
# What `pip install .` from a clone provides.
THE_PROJECT = {"vantor_pybind"}


def imported_modules(path):
    """The top-level names of the modules `path` imports."""
    names = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.Import):
            names.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            names.add(node.module.split(".")[0])
    return names


def in_standard_library(name):
    if name in sys.builtin_module_names:
        return True
    spec = importlib.util.find_spec(name)
    origin = spec.origin if spec and spec.origin else ""
    return origin.startswith(sysconfig.get_paths()["stdlib"]) and "site-packages" not in origin


def requirement_names(path):
    """The distributions a requirements file names, lower-case."""
    names = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line.startswith("-r "):
            names |= requirement_names(path.parent / line[3:].strip())
        elif line:
            names.add(re.split(r"[\s=<>!~;\[]", line, 1)[0].lower())
    return names


def installed_by(line):
    """The modules a `pip install ...` line provides (a distribution's name
    stands for its module of the same name)."""
    words = line.split()[2:]
    provided = set()
    for i, word in enumerate(words):
        if word == ".":
            provided |= THE_PROJECT
        elif word == "-r":
            provided |= requirement_names(REPO / words[i + 1])
        elif not word.startswith("-") and words[i - 1:i] != ["-r"]:
            provided.add(word.lower())
    return provided


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_each_example_installs_what_it_imports(path):
    text = path.read_text(encoding="utf-8")
    lines = re.findall(r"^\s*(pip install .+)$", text, re.MULTILINE)
    needed = {name for name in imported_modules(path) if not in_standard_library(name)}
    if not lines:
        # Without an install line, an example needs only the module itself.
        assert needed <= THE_PROJECT, path.name
        return
    provided = set().union(*(installed_by(line) for line in lines))
    assert needed <= provided, f"{path.name} imports {sorted(needed - provided)}, which `{lines}` does not install"
