"""The interoperability page's examples run as written, with the pinned
libraries of requirements/interop.txt (pandas, pyarrow), and with any other
library the page shows where it is installed.  A block whose library has no
build for this interpreter is skipped, saying which."""
import importlib
import re

import pytest

from facts import PYPY
from test_doc_examples import blocks, run_block

PAGE = "docs/interop.md"
# Where requirements/interop.txt installs the pinned ones: CPython.
PINNED = {"pandas", "pyarrow"}


def libraries(text):
    """The top-level modules a block imports."""
    return sorted({name for line in re.findall(r"^>>> import (.+)$", text, re.MULTILINE)
                   for name in (part.strip().split(" as ")[0].split(".")[0] for part in line.split(","))})


def test_the_page_shows_the_pinned_libraries():
    shown = {name for _, text in blocks(PAGE, "python") for name in libraries(text)}
    assert PINNED <= shown


@pytest.mark.skipif(PYPY, reason="on PyPy an export ends only when the collector frees its holder, and a NumPy "
                                 "array's never ends (README: PyPy), which the examples' `del` steps assume")
@pytest.mark.parametrize("line, text", [pytest.param(line, text, id=f"{PAGE}:{line}")
                                         for line, text in blocks(PAGE, "python")])
def test_each_interop_example_runs_as_written(vp, line, text):
    for name in libraries(text):
        try:
            importlib.import_module(name)
        except ImportError as error:
            why = "pinned where it has wheels (requirements/interop.txt)" if name in PINNED else "not pinned"
            pytest.skip(f"{name} cannot be imported here ({why}): {error}")
    run_block(PAGE, line, text)
