# Sphinx configuration: the reference pages are built from the installed
# vantor_pybind extension (make docs installs it first), whose Google-style
# docstrings napoleon turns into parameter and return fields.
import importlib.metadata
import re
import pathlib
import sys
import tempfile

import vantor_pybind  # noqa: F401  (fails early when the module is not installed)

project = "vantor_pybind"
author = "The Vantor developers"
copyright = "Vantor"
release = importlib.metadata.version("vantor_pybind")
version = release

# The vector classes' pages come from one template (_ext/vector_pages.py).
sys.path.insert(0, str(pathlib.Path(__file__).parent / "_ext"))
extensions = ["sphinx.ext.autodoc", "sphinx.ext.napoleon", "sphinx.ext.intersphinx", "myst_parser", "vector_pages"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
# Headings of the Markdown pages get anchors, as on a code host.
myst_heading_anchors = 3

# The docstrings are Google style only.
napoleon_google_docstring = True
napoleon_numpy_docstring = False

# A class's signatures are its __init__'s, documented with __init__ itself
# (its overloads take one line each).
autodoc_class_signature = "separated"

# Every cross-reference must resolve (sphinx-build -W turns misses into errors).
nitpicky = True
# pybind11's name for what the buffer constructor takes, an object that
# exports a buffer; no page documents it.
nitpick_ignore = [("py:class", "Buffer")]
# A parameter with a default reads "(int, optional, default=-1)" in Google
# style; napoleon takes the whole parenthesis as its type.
nitpick_ignore_regex = [("py:class", r"optional|default=.*")]

# Links for the Python and NumPy types in signatures and fields. The build
# makes no network request: the inventories are written here, from the
# names the pages use, to the pages of the projects' documentation.
PYTHON_TARGETS = {
    "py:class": {
        **{name: "library/functions.html#" + name for name in (
            "int", "float", "str", "bool", "bytes", "bytearray", "memoryview", "object", "slice", "dict",
            "tuple", "list")},
        **{name: "library/collections.abc.html#collections.abc." + name for name in (
            "Iterable", "Iterator", "Buffer", "MutableSequence")},
        "collections.abc.MutableSequence": "library/collections.abc.html#collections.abc.MutableSequence",
    },
    "py:exception": {name: "library/exceptions.html#" + name for name in (
        "TypeError", "ValueError", "IndexError", "RuntimeError", "BufferError", "MemoryError")},
    "py:data": {"sys.maxsize": "library/sys.html#sys.maxsize"},
}
NUMPY_TARGETS = {
    "py:class": {"numpy.ndarray": "reference/generated/numpy.ndarray.html#numpy.ndarray"},
    "py:function": {"numpy.asarray": "reference/generated/numpy.asarray.html#numpy.asarray",
                    "numpy.array": "reference/generated/numpy.array.html#numpy.array"},
}


def write_inventory(path, project, targets):
    """A Sphinx inventory (objects.inv, version 2) of `targets`."""
    import zlib

    lines = [f"{name} {role} 1 {uri} -" for role, names in targets.items() for name, uri in names.items()]
    header = f"# Sphinx inventory version 2\n# Project: {project}\n# Version: \n"
    header += "# The remainder of this file is compressed using zlib.\n"
    path.write_bytes(header.encode() + zlib.compress(("\n".join(lines) + "\n").encode()))
    return str(path)


_inventories = pathlib.Path(tempfile.mkdtemp(prefix="vantor-docs-inventories-"))
intersphinx_mapping = {
    "python": ("https://docs.python.org/3", write_inventory(_inventories / "python.inv", "Python", PYTHON_TARGETS)),
    "numpy": ("https://numpy.org/doc/stable", write_inventory(_inventories / "numpy.inv", "NumPy", NUMPY_TARGETS)),
}

html_theme = "alabaster"
# Code blocks wrap rather than run past the text column.
html_static_path = ["_static"]
html_css_files = ["vantor.css"]
html_title = f"vantor_pybind {release}"
exclude_patterns = ["_build"]


# napoleon writes a Google "Returns:" section that holds a type alone as
# ":returns: int", which renders as text; each name in it becomes a
# cross-reference (a link) here. The docstrings themselves are unchanged.
_RETURNS = re.compile(r"^(\s*:returns: )([\w.]+(?:\[[\w., ]+\])?)\s*$")


def _link_names(text):
    return re.sub(r"[A-Za-z_][\w.]*", lambda m: f":py:class:`{m[0]}`", text).replace("[", r"\ [").replace("]", r"\ ]")


def link_return_types(app, what, name, obj, options, lines):
    for at, line in enumerate(lines):
        match = _RETURNS.match(line)
        if match:
            lines[at] = match[1] + _link_names(match[2])


# With separated signatures autodoc documents __init__ and __new__ as
# members of every class it is given. The module's exceptions have only
# those of RuntimeError, which say nothing about them: they are left out.
def skip_exception_constructors(app, what, name, obj, skip, options):
    if what == "exception" and name in ("__init__", "__new__"):
        return True
    return None


def setup(app):
    app.connect("autodoc-skip-member", skip_exception_constructors)
    # After napoleon (priority 500) has written its fields.
    app.connect("autodoc-process-docstring", link_return_types, priority=600)
