"""The docstrings that Python's help shows: rewritten into Google style at import."""
import pydoc
import subprocess
import sys

import pytest

from facts import (FUNCTIONS, PYPY, PYPY_NO_METHOD_DOCS, VECTOR_METHOD_DOC_EXAMPLES, VECTOR_TYPE_IDS, VECTOR_TYPES,
                   vector_method_doc)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_doc_text(vp, name):
    assert getattr(vp, name).__doc__ == FUNCTIONS[name].doc


@pytest.mark.parametrize("name", FUNCTIONS)
def test_help_shows_the_function_doc_text(vp, name):
    shown = pydoc.render_doc(getattr(vp, name), renderer=pydoc.plaintext)
    for line in FUNCTIONS[name].doc.splitlines():
        assert line.rstrip() in shown


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_example_vector_method_doc_texts(vp, kind):
    cls = getattr(vp, kind.name)
    mismatched = {name: getattr(cls, name).__doc__ for name in VECTOR_METHOD_DOC_EXAMPLES
                  if getattr(cls, name).__doc__ != vector_method_doc(kind, name)}
    assert mismatched == {}


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_help_on_a_class_shows_its_doc_and_every_method(vp, kind):
    cls = getattr(vp, kind.name)
    shown = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    assert cls.__doc__.splitlines()[0] in shown
    methods = [name for name, value in vars(cls).items() if type(value).__name__ == "method_descriptor"]
    assert len(methods) > 30
    for name in methods:
        # pydoc shows each method's text, indented, under the method's name.
        first, *rest = getattr(cls, name).__doc__.splitlines()
        assert f" {first}\n" in shown or f" {name}(" in shown, name
        for line in rest:
            assert line.rstrip() in shown, (name, line)
    assert "self:" not in shown  # no signature line names self


def test_import_writes_nothing():
    result = subprocess.run(
        [sys.executable, "-c", "import vantor_pybind"], capture_output=True, timeout=60
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
