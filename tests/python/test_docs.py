"""The rewritten docstrings as Python's documentation tools read them:
napoleon (Sphinx), pydoc (help()) and the Sphinx build of docs/."""
import re
import subprocess
import sys

import numpy as np
import pytest
from sphinx.ext.napoleon import Config
from sphinx.ext.napoleon.docstring import GoogleDocstring

from conftest import read_docs_page
from facts import FUNCTIONS, REWRITTEN_FUNCTIONS, VECTOR_TYPE_IDS, VECTOR_TYPES

# What each rewritten docstring declares: (argument, type, description)...,
# and the return type.
DECLARED = {
    "hello": ([("name", "str", "The name to say hello with")], "str"),
    "multiply_by_scalar_double": (
        [
            ("vec", "vantor_pybind.VectorDouble", "A list of double numbers"),
            ("scalar", "float", "A scalar number to multiply the list by."),
        ],
        "vantor_pybind.VectorDouble",
    ),
    "multiply_by_scalar_int": (
        [
            ("vec", "vantor_pybind.VectorInt", "A list of int numbers"),
            ("scalar", "int", "A scalar number to multiply the list by."),
        ],
        "vantor_pybind.VectorInt",
    ),
    "multiply_by_scalar_size_t": (
        [
            ("vec", "vantor_pybind.VectorULongInt", "A list of size_t numbers"),
            ("scalar", "int", "A scalar number to multiply the list by."),
        ],
        "vantor_pybind.VectorULongInt",
    ),
}


@pytest.mark.parametrize("name", DECLARED)
def test_napoleon_reads_arguments_and_return_type(vp, name):
    doc = getattr(vp, name).__doc__
    # Sphinx's defaults, as docs/conf.py keeps them.
    config = Config(napoleon_use_param=True, napoleon_use_rtype=True)
    out = str(GoogleDocstring(doc, config, what="function", name=f"vantor_pybind.{name}"))
    args, returns = DECLARED[name]
    expected_fields = []
    for arg, type_, description in args:
        expected_fields += [f":param {arg}: {description}", f":type {arg}: {type_}"]
    expected_fields.append(f":returns: {returns}")
    assert [line for line in out.splitlines() if line.startswith(":")] == expected_fields
    # The signature line and the description pass through as text.
    assert out.startswith(doc[: doc.index("Args:")])


@pytest.fixture(scope="module")
def module_help(tmp_path_factory):
    """What `python -m pydoc vantor_pybind` (help() without a pager) prints."""
    result = subprocess.run(
        [sys.executable, "-m", "pydoc", "vantor_pybind"],
        cwd=tmp_path_factory.mktemp("pydoc"),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("name", FUNCTIONS)
def test_pydoc_shows_each_docstring_on_the_module_page(module_help, name):
    functions = module_help[module_help.index("\nFUNCTIONS\n") :]
    doc = FUNCTIONS[name].doc.rstrip("\n")
    # pydoc indents a function's docstring by eight spaces under its name;
    # from 3.12 on it also strips the spaces that end a line.
    lines = [" " * 8 + line for line in doc.split("\n")]
    if sys.version_info >= (3, 12):
        lines = [line.rstrip() for line in lines]
    assert "\n".join(lines) in functions


def test_pydoc_shows_the_module_doc(module_help):
    assert "\nNAME\n    vantor_pybind - Python binding of Vantor\n" in module_help


def test_sphinx_documents_every_public_name(vp, docs_html):
    pages = "".join(read_docs_page(docs_html, p.stem) for p in docs_html.glob("*.html"))
    public = [n for n in vars(vp) if not n.startswith("_")]
    assert [n for n in public if f'id="vantor_pybind.{n}"' not in pages] == []


def test_sphinx_shows_napoleons_fields_for_each_function(docs_page):
    for name in REWRITTEN_FUNCTIONS:
        start = docs_page.index(f'id="vantor_pybind.{name}"')
        end = docs_page.find('<dl class="py', start)
        section = docs_page[start:end if end != -1 else len(docs_page)]
        assert re.findall(r'<dt class="field-\w+">(\w+)', section) == ["Parameters", "Returns"], name


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_class_page_states_its_classs_elements(docs_html, kind):
    # The build reads these off the class's buffer; the suite knows them.
    text = re.sub(r"<[^>]+>", "", read_docs_page(docs_html, kind.name.lower()))
    dtype = np.dtype(kind.dtype)
    elements = {"f": "floats", "i": "signed integers", "u": "unsigned integers"}[dtype.kind]
    assert (f"A list of {8 * dtype.itemsize}-bit {elements} (Python {kind.element} items; NumPy {dtype}, "
            f'buffer format "{kind.format}").') in text
    assert f"share its memory (dtype {dtype})" in text


def test_the_exceptions_list_no_constructor_inherited_from_the_builtins(vp, docs_page):
    # autodoc's separated class signatures would document RuntimeError's
    # __init__ and __new__ as members of each exception.
    exceptions = [name for name, value in vars(vp).items()
                  if isinstance(value, type) and issubclass(value, BaseException)]
    assert exceptions
    assert [name for name in exceptions if f'id="vantor_pybind.{name}.' in docs_page] == []
