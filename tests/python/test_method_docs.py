"""The layout of rewritten method docstrings, as Python's documentation
tools read it: napoleon makes each form's Args and Returns into fields of
their own, and Sphinx builds a class page from them with -W.

LAYOUTS are texts that the docstring library writes for pybind11's vector
methods (tests/cpp/test_rewrite.cpp asserts the same texts); they stand in
for the module's methods here, so the layout is checked on its own."""
import html
import re
import subprocess
import sys
import textwrap

import pytest
from sphinx.ext.napoleon import Config
from sphinx.ext.napoleon.docstring import GoogleDocstring

LAYOUTS = {
    "append": (
        "append(x)\n"
        "\n"
        "Add an item to the end of the list\n"
        "\n"
        "Args:\n"
        "    x (float): The number to add\n"
    ),
    "__len__": "__len__()\n\nReturns:\n    int\n",
    "pop": (
        "pop() -> float\n"
        "pop(i) -> float\n"
        "\n"
        "1. pop()\n"
        "\n"
        "Remove and return the last item\n"
        "\n"
        "Returns:\n"
        "    float\n"
        "\n"
        "2. pop(i)\n"
        "\n"
        "Remove and return the item at index ``i``\n"
        "\n"
        "Args:\n"
        "    i (int): Index of the item to remove\n"
        "\n"
        "Returns:\n"
        "    float\n"
    ),
    "__init__": (
        "__init__(arg0) -> None\n"
        "__init__() -> None\n"
        "__init__(arg0) -> None\n"
        "__init__(arg0) -> None\n"
        "\n"
        "1. __init__(arg0)\n"
        "\n"
        "Args:\n"
        "    arg0 (Buffer): An object exporting a buffer\n"
        "\n"
        "2. __init__()\n"
        "\n"
        "3. __init__(arg0)\n"
        "\n"
        "Copy constructor\n"
        "\n"
        "Args:\n"
        "    arg0 (vantor_pybind.VectorDouble): The vector to copy\n"
        "\n"
        "4. __init__(arg0)\n"
        "\n"
        "Args:\n"
        "    arg0 (Iterable): Any iterable of numbers\n"
    ),
    "__setitem__": (
        "__setitem__(arg0, arg1) -> None\n"
        "__setitem__(arg0, arg1) -> None\n"
        "\n"
        "1. __setitem__(arg0, arg1)\n"
        "\n"
        "Args:\n"
        "    arg0 (int): Index of the item\n"
        "    arg1 (float): The new value\n"
        "\n"
        "2. __setitem__(arg0, arg1)\n"
        "\n"
        "Assign list elements using a slice object\n"
        "\n"
        "Args:\n"
        "    arg0 (slice): Which items to replace\n"
        "    arg1 (vantor_pybind.VectorDouble): The new values\n"
    ),
    "__getitem__": (
        "__getitem__(s) -> vantor_pybind.VectorDouble\n"
        "__getitem__(arg0) -> float\n"
        "\n"
        "1. __getitem__(s)\n"
        "\n"
        "Retrieve list elements using a slice object\n"
        "\n"
        "Args:\n"
        "    s (slice)\n"
        "\n"
        "Returns:\n"
        "    vantor_pybind.VectorDouble\n"
        "\n"
        "2. __getitem__(arg0)\n"
        "\n"
        "Args:\n"
        "    arg0 (int): Index of the item\n"
        "\n"
        "Returns:\n"
        "    float\n"
    ),
}

# Per method, the fields of each form in order: ("param", name, type,
# description) or ("returns", type).
FIELDS = {
    "append": [[("param", "x", "float", "The number to add")]],
    "__len__": [[("returns", "int")]],
    "pop": [
        [("returns", "float")],
        [("param", "i", "int", "Index of the item to remove"), ("returns", "float")],
    ],
    "__init__": [
        [("param", "arg0", "Buffer", "An object exporting a buffer")],
        [],
        [("param", "arg0", "vantor_pybind.VectorDouble", "The vector to copy")],
        [("param", "arg0", "Iterable", "Any iterable of numbers")],
    ],
    "__setitem__": [
        [("param", "arg0", "int", "Index of the item"), ("param", "arg1", "float", "The new value")],
        [
            ("param", "arg0", "slice", "Which items to replace"),
            ("param", "arg1", "vantor_pybind.VectorDouble", "The new values"),
        ],
    ],
    "__getitem__": [
        [("param", "s", "slice", ""), ("returns", "vantor_pybind.VectorDouble")],
        [("param", "arg0", "int", "Index of the item"), ("returns", "float")],
    ],
}


def napoleon_lines(field):
    """The reST field lines napoleon writes for one field."""
    if field[0] == "returns":
        return [f":returns: {field[1]}"]
    _, name, type_, description = field
    return [f":param {name}: {description}".rstrip(), f":type {name}: {type_}"]


@pytest.mark.parametrize("name", LAYOUTS)
def test_napoleon_makes_fields_of_each_forms_args_and_returns(name):
    # Sphinx's defaults, as docs/conf.py keeps them.
    config = Config(napoleon_use_param=True, napoleon_use_rtype=True)
    out = str(GoogleDocstring(LAYOUTS[name], config, what="method", name=f"vantor_pybind.VectorDouble.{name}"))
    forms = FIELDS[name]
    expected = [line for form in forms for field in form for line in napoleon_lines(field)]
    assert [line.rstrip() for line in out.splitlines() if line.startswith(":")] == expected
    if len(forms) > 1:
        # Each form's fields follow its own numbered line.
        numbered = [i for i, line in enumerate(out.splitlines()) if re.match(rf"\d+\. {re.escape(name)}\(", line)]
        assert len(numbered) == len(forms)


# A stand-in for the module: a class whose methods carry the layouts.
STAND_IN = '''
"""Stand-in module."""


class VectorDouble:
    """A vector of 64-bit floats."""

{methods}
'''

CONF = """
import sys
sys.path.insert(0, {path!r})
extensions = ["sphinx.ext.autodoc", "sphinx.ext.napoleon"]
napoleon_google_docstring = True
napoleon_numpy_docstring = False
nitpicky = True
# pybind11's name for what the buffer constructor accepts; no page documents
# it.  (Iterable is a name of typing, which Sphinx does not report.)
nitpick_ignore = [("py:class", "Buffer")]
"""

INDEX = """
Stand-in
========

.. module:: vantor_pybind

.. autoclass:: VectorDouble
   :members:
   :special-members: {special}
"""


@pytest.fixture(scope="module")
def class_page(tmp_path_factory):
    """The HTML page Sphinx builds, with -W, for a class with the layouts."""
    root = tmp_path_factory.mktemp("layout")
    (root / "module").mkdir()
    (root / "docs").mkdir()
    methods = "\n".join(
        f"    def {name}(self, *args):\n        pass\n\n    {name}.__doc__ = {doc!r}\n"
        for name, doc in LAYOUTS.items()
    )
    (root / "module" / "vantor_pybind.py").write_text(STAND_IN.format(methods=methods))
    (root / "docs" / "conf.py").write_text(CONF.format(path=str(root / "module")))
    special = ", ".join(name for name in LAYOUTS if name.startswith("__"))
    (root / "docs" / "index.rst").write_text(textwrap.dedent(INDEX.format(special=special)))
    result = subprocess.run(
        [sys.executable, "-m", "sphinx", "-W", "--keep-going", "-E", "-q", "-b", "html",
         "-d", str(root / "doctrees"), str(root / "docs"), str(root / "html")],
        cwd=root,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.returncode == 0, result.stderr
    return html.unescape((root / "html" / "index.html").read_text(encoding="utf-8"))


def method_section(page, name):
    """The part of the page that documents one method."""
    start = page.rindex("<dt", 0, page.index(f'id="vantor_pybind.VectorDouble.{name}"'))
    end = page.find('<dl class="py method">', start)
    return page[start:end if end != -1 else len(page)]


@pytest.mark.parametrize("name", LAYOUTS)
def test_sphinx_shows_every_form_with_its_signature_and_fields(class_page, name):
    section = method_section(class_page, name)
    forms = FIELDS[name]
    # One signature per form: the synopsis lines as they stand, with the
    # return types they give and no other.
    signatures = re.findall(r'<dt class="sig sig-object py"[^>]*>(.*?)</dt>', section, re.S)
    shown_signatures = [re.sub(r"<[^>]+>|¶|\s", "", sig) for sig in signatures]
    synopsis = LAYOUTS[name].splitlines()[: len(forms)]
    assert shown_signatures == [line.replace(" -> ", "→").replace(" ", "") for line in synopsis]
    # Each form's fields, in order, as napoleon made them.
    shown = re.findall(r'<dt class="field-\w+">(\w+)', section)
    expected = [
        kind
        for form in forms
        for kind in (["Parameters"] if any(f[0] == "param" for f in form) else [])
        + (["Returns"] if any(f[0] == "returns" for f in form) else [])
    ]
    assert shown == expected
