# Sphinx configuration: the reference pages are built from the installed
# vantor_pybind extension (make docs installs it first), whose Google-style
# docstrings napoleon turns into parameter and return fields.
import importlib.metadata

import vantor_pybind  # noqa: F401  (fails early when the module is not installed)

project = "vantor_pybind"
author = "The Vantor developers"
copyright = "Vantor"
release = importlib.metadata.version("vantor_pybind")
version = release

extensions = ["sphinx.ext.autodoc", "sphinx.ext.napoleon", "myst_parser"]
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

html_theme = "alabaster"
html_title = f"vantor_pybind {release}"
exclude_patterns = ["_build"]
