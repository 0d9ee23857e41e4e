"""The vector classes' pages, rendered from one template.

``.. vector-class-page:: VectorDouble`` stands for the whole page of a
class: ``vector_class.rst.jinja`` rendered for it. What the page says of
the class (what its elements are, the Python type of an item, NumPy's
dtype and the buffer format) is read from the module, so the pages differ
only where the classes do, and the build fails when the template does not
place each method of the class exactly once.
"""
import pathlib

import jinja2
from sphinx.util.docutils import SphinxDirective

import vantor_pybind

TEMPLATE = pathlib.Path(__file__).with_name("vector_class.rst.jinja")
_JINJA = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True, trim_blocks=True,
                            lstrip_blocks=True)


def describe(cls):
    """What the pages say of a vector class, read off its buffer."""
    view = memoryview(cls())
    bits = 8 * view.itemsize
    if view.format in ("f", "d"):
        elements, item, dtype = "floats", "float", f"float{bits}"
    elif view.format.islower():
        elements, item, dtype = "signed integers", "int", f"int{bits}"
    else:
        elements, item, dtype = "unsigned integers", "int", f"uint{bits}"
    return {"name": cls.__name__, "cls": cls, "elements": f"{bits}-bit {elements}", "item": item, "dtype": dtype,
            "format": view.format}


def methods(cls):
    """The methods the module defines on a class, but its constructor (which
    the class's own entry documents). The module makes them all alike, as it
    makes __init__; the wrappers the interpreter adds for the type's C slots
    are of another kind (__buffer__ from CPython 3.12 on; __setattr__,
    __delattr__ and __buffer__ on PyPy)."""
    kind = type(vars(cls)["__init__"])
    return {name for name, value in vars(cls).items() if type(value) is kind and name != "__init__"}


def render_page(cls):
    """The reST of the page of `cls`, and the methods it documents, in order."""
    placed = []

    def members(*names):
        placed.extend(names)
        return "\n\n".join(f".. automethod:: {cls.__name__}.{name}" for name in names)

    text = _JINJA.from_string(TEMPLATE.read_text(encoding="utf-8")).render(members=members, repr=repr,
                                                                           **describe(cls))
    return text, placed


class VectorClassPage(SphinxDirective):
    """The page of the vector class its argument names."""

    required_arguments = 1

    def run(self):
        cls = getattr(vantor_pybind, self.arguments[0])
        text, placed = render_page(cls)
        repeated = sorted({name for name in placed if placed.count(name) > 1})
        unplaced = sorted(methods(cls) - set(placed))
        unknown = sorted(set(placed) - methods(cls))
        if repeated or unplaced or unknown:
            raise self.error(f"{TEMPLATE.name} does not place each method of {cls.__name__} once: "
                             f"not placed {unplaced}, placed twice {repeated}, not methods {unknown}")
        self.env.note_dependency(str(TEMPLATE))
        # Read by write_page_sources once the pages are written.
        self.env.metadata[self.env.docname]["vector-class"] = cls.__name__
        # Read as if it stood in the page, as an included file is.
        self.state_machine.insert_input(text.splitlines(), str(TEMPLATE))
        return []


def write_page_sources(app, exception):
    """Behind a class page's "Page source" link, the reST the page was read
    as, rather than its one directive."""
    sources = pathlib.Path(app.outdir) / "_sources"
    if exception is not None or app.builder.format != "html":
        return
    for docname, metadata in app.env.metadata.items():
        if "vector-class" in metadata:
            suffix = pathlib.Path(app.env.doc2path(docname)).suffix + app.config.html_sourcelink_suffix
            target = sources / (docname + suffix)
            if target.is_file():
                target.write_text(render_page(getattr(vantor_pybind, metadata["vector-class"]))[0], encoding="utf-8")


def setup(app):
    app.add_directive("vector-class-page", VectorClassPage)
    app.connect("build-finished", write_page_sources)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
