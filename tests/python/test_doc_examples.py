"""The Python examples of the README and of the docs run as they are
written: each ```python block as a doctest (or, without prompts, as a
script), and the development notes' `>>> print(...__doc__)` transcripts
against the module's texts."""
import doctest
import re

import pytest

from conftest import REPO
from facts import PYPY, PYPY_NO_METHOD_DOCS

FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def blocks(path, language):
    """(line number, text) of each fenced block of `language` in `path`."""
    text = (REPO / path).read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start()) + 2, m[2]) for m in FENCE.finditer(text) if m[1] == language]


def cases(path, language, only=lambda text: True):
    return [pytest.param(path, line, text, id=f"{path}:{line}") for line, text in blocks(path, language) if only(text)]


def run_block(path, line, text):
    """Runs one block in a namespace of its own; fails with doctest's report."""
    if ">>>" not in text:
        exec(compile(text, f"{path}:{line}", "exec"), {"__name__": "__example__"})
        return
    test = doctest.DocTestParser().get_doctest(text, {"__name__": "__example__"}, f"{path}:{line}", str(path), line)
    report = []
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


README = cases("README.md", "python")


def test_the_readme_has_examples_for_the_tests():
    # The quick start and the reference sections each show one.
    assert len(README) >= 4


@pytest.mark.parametrize("path, line, text", README)
def test_each_readme_example_runs_as_written(vp, path, line, text):
    run_block(path, line, text)


@pytest.mark.parametrize("path, line, text",
                         cases("docs/development.md", "text", only=lambda text: text.startswith(">>> print(vp.")))
def test_the_development_notes_show_the_docs_the_module_has(vp, path, line, text):
    # A transcript of `>>> print(vp.NAME.__doc__)`: the text, blank lines and
    # all (but the blanks that end a line, which a page does not show).
    call, shown = text.split("\n", 1)
    expression = re.fullmatch(r">>> print\((vp(?:\.\w+)+)\)", call)[1]
    if PYPY and expression.startswith("vp.Vector"):
        pytest.skip(PYPY_NO_METHOD_DOCS)
    printed = str(eval(expression, {"vp": vp})).rstrip("\n")
    assert [line.rstrip() for line in shown.rstrip("\n").split("\n")] == [line.rstrip() for line in printed.split("\n")]
