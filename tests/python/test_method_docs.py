"""The vector methods' rewritten docstrings as the documentation tools read
them: napoleon makes each form's Args and Returns into fields of their own,
and the Sphinx page of each class shows every method, every form's
signature and its fields."""
import re

import pytest
from sphinx.ext.napoleon import Config
from sphinx.ext.napoleon.docstring import GoogleDocstring

from conftest import read_docs_page
from facts import PYPY, PYPY_NO_METHOD_DOCS, VECTOR_TYPE_IDS, VECTOR_TYPES

pytestmark = pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)

DOUBLE = VECTOR_TYPES[0]

# For some methods of VectorDouble, the fields of each form in order:
# ("param", name, type, description) or ("returns", type).
FIELDS = {
    "append": [[("param", "value", "float", "The value to add")]],
    "__len__": [[("returns", "int")]],
    "clear": [[]],
    "copy": [[("returns", "vantor_pybind.VectorDouble")]],
    "pop": [
        [("param", "index", "int, optional, default=-1", "The item's index; a negative index counts from the end"),
         ("returns", "float")],
    ],
    "__init__": [
        [("param", "buffer", "Buffer", "A one-dimensional buffer of the element type, such as a NumPy array")],
        [],
        [("param", "other", "vantor_pybind.VectorDouble", "The vector to copy")],
        [("param", "iterable", "Iterable", "Numbers, each converted to the element type")],
    ],
    "__setitem__": [
        [("param", "index", "int", "The item's index; a negative index counts from the end"),
         ("param", "value", "float", "The new value")],
        [("param", "slice", "slice", "The slice of items to replace"),
         ("param", "values", "Iterable", "Numbers, each converted to the element type: any number of them for a slice "
                                         "whose step is 1, else as many as the slice selects")],
    ],
    "__getitem__": [
        [("param", "slice", "slice", "The slice of items to copy"), ("returns", "vantor_pybind.VectorDouble")],
        [("param", "index", "int", "The item's index; a negative index counts from the end"), ("returns", "float")],
    ],
    "__reduce_ex__": [[("param", "protocol", "int", "The pickle protocol"), ("returns", "tuple")]],
}


def napoleon_lines(field):
    """The reST field lines napoleon writes for one field."""
    if field[0] == "returns":
        return [f":returns: {field[1]}"]
    _, name, type_, description = field
    return [f":param {name}: {description}".rstrip(), f":type {name}: {type_}"]


def form_count(name, doc):
    return len(re.findall(rf"^\d+\. {re.escape(name)}\(", doc, re.MULTILINE)) or 1


@pytest.mark.parametrize("name", FIELDS)
def test_napoleon_makes_fields_of_each_forms_args_and_returns(vp, name):
    # Sphinx's defaults, as docs/conf.py keeps them.
    config = Config(napoleon_use_param=True, napoleon_use_rtype=True)
    doc = getattr(vp.VectorDouble, name).__doc__
    out = str(GoogleDocstring(doc, config, what="method", name=f"vantor_pybind.VectorDouble.{name}"))
    forms = FIELDS[name]
    expected = [line for form in forms for field in form for line in napoleon_lines(field)]
    assert [line.rstrip() for line in out.splitlines() if line.startswith(":")] == expected
    assert form_count(name, doc) == len(forms)


def method_section(page, cls, name):
    """The part of the page that documents one method."""
    start = page.rindex("<dt", 0, page.index(f'id="vantor_pybind.{cls}.{name}"'))
    end = page.find('<dl class="py', start + 1)
    return page[start:end if end != -1 else len(page)]


@pytest.mark.parametrize("kind", VECTOR_TYPES, ids=VECTOR_TYPE_IDS)
def test_class_page_shows_every_method_with_its_forms_and_fields(vp, docs_html, kind):
    cls = getattr(vp, kind.name)
    methods = {name for name, value in vars(cls).items() if type(value).__name__ == "method_descriptor"}
    docs_page = read_docs_page(docs_html, kind.name.lower())
    documented = set(re.findall(rf'id="vantor_pybind\.{kind.name}\.(\w+)"', docs_page))
    assert documented == methods
    for name in methods:
        section = method_section(docs_page, kind.name, name)
        doc = getattr(cls, name).__doc__
        forms = form_count(name, doc)
        # One signature per form, as the synopsis lines (or the one signature line) give them.
        signatures = re.findall(r'<dt class="sig sig-object py"[^>]*>(.*?)</dt>', section, re.S)
        # On the class's own page, each member's signature leads with the class's name.
        shown = [re.sub(r"<[^>]+>|¶|\s", "", sig).replace(f"{kind.name}.", "", 1) for sig in signatures]
        assert shown == [line.replace(" -> ", "→").replace(" ", "") for line in doc.splitlines()[:forms]], name
        # napoleon's fields for every form that has arguments or a result.
        fields = re.findall(r'<dt class="field-\w+">(\w+)', section)
        assert fields.count("Parameters") == doc.count("\nArgs:\n"), name
        assert fields.count("Returns") == doc.count("\nReturns:\n"), name
