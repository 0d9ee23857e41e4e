"""The docstrings that Python's help shows: rewritten into Google style at import."""
import pydoc
import subprocess
import sys

import pytest

REWRITTEN = {
    "hello": (
        "hello(name)\n"
        "\n"
        "Says hello to name\n"
        "\n"
        "Args:\n"
        "    name (str): The name to say hello with\n"
        "\n"
        "Returns:\n"
        "    str\n"
    ),
    "multiply_by_scalar_double": (
        "multiply_by_scalar_double(vec, scalar)\n"
        "\n"
        "Multiplies a double vector\n"
        "\n"
        "Args:\n"
        "    vec (vantor_pybind.VectorDouble): A list of double numbers \n"
        "    scalar (float): A scalar number to multiply the list by.\n"
        "\n"
        "Returns:\n"
        "    vantor_pybind.VectorDouble\n"
    ),
    "multiply_by_scalar_int": (
        "multiply_by_scalar_int(vec, scalar)\n"
        "\n"
        "Multiplies an int vector\n"
        "\n"
        "Args:\n"
        "    vec (vantor_pybind.VectorInt): A list of int numbers \n"
        "    scalar (int): A scalar number to multiply the list by.\n"
        "\n"
        "Returns:\n"
        "    vantor_pybind.VectorInt\n"
    ),
    "multiply_by_scalar_size_t": (
        "multiply_by_scalar_size_t(vec, scalar)\n"
        "\n"
        "Multiplies a size_t vector\n"
        "\n"
        "Args:\n"
        "    vec (vantor_pybind.VectorULongInt): A list of size_t numbers \n"
        "    scalar (int): A scalar number to multiply the list by.\n"
        "\n"
        "Returns:\n"
        "    vantor_pybind.VectorULongInt\n"
    ),
    # Not rewritten: the binding layer's own text.
    "get_vantor_version": "get_vantor_version() -> str\n\nGet Vantor Version\n",
}


@pytest.mark.parametrize("name, doc", REWRITTEN.items())
def test_doc_text(vp, name, doc):
    assert getattr(vp, name).__doc__ == doc


@pytest.mark.parametrize("name", REWRITTEN)
def test_help_shows_the_doc_text(vp, name):
    shown = pydoc.render_doc(getattr(vp, name), renderer=pydoc.plaintext)
    for line in REWRITTEN[name].splitlines():
        assert line.rstrip() in shown


def test_import_writes_nothing():
    result = subprocess.run(
        [sys.executable, "-c", "import vantor_pybind"], capture_output=True, timeout=60
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
