"""Writes the seed corpora of the fuzz targets into a folder.

    python fuzz/make_seeds.py OUT      -> OUT/docstring/*, OUT/text/*

The docstring seeds are the texts that the binding layer generates for the
module's five functions and the edge cases of the parser's unit tests; the
text seeds are the edge cases of the text utilities' unit tests, in the
fuzz_text input layout (set size, start, set bytes, text).
"""
import hashlib
import pathlib
import sys

GENERATED = [
    "hello(name: str) -> str\n\nSays hello to name\n",
    "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
    "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
    "multiply_by_scalar_int(vec: vantor_pybind.VectorInt, scalar: int) -> "
    "vantor_pybind.VectorInt\n\nMultiplies an int vector\n",
    "multiply_by_scalar_size_t(vec: vantor_pybind.VectorULongInt, scalar: int) -> "
    "vantor_pybind.VectorULongInt\n\nMultiplies a size_t vector\n",
    "get_vantor_version() -> str\n\nGet Vantor Version\n",
]

DOCSTRING_EDGES = [
    "",
    "f(",
    "noparen -> int\n\nDoc",
    "f(a: int)\n\nDoc",
    "f() -> int",
    "f(a: int)->int",
    "f(a: int)  -> int",
    "f() -> int \t\n\n",
    "f() -> int\n\r Doc\r\n",
    "f() -> <lambda>::x\n",
    "f(a: int) -> int\n\nConverts a -> b",
    "f(a: int) -> int\n\nSee g(x) -> y",
    "f(m: vantor::vantor::Matrix) -> vantor::Out\n\nUses a::b",
    "f(a: Foo<int> = 5) -> None",
    "f(a:int) -> None",
    "f(m: Matrix = [1, 0]\n[0, 1]) -> None",
    "f(m: M = a\rb) -> None",
    "f(a: int = ) -> None",
    "f(a: str = 'p, q: r', b: int = 2) -> None",
    "hello(name: str) -> str\n\nSays hello, note: polite",
    "apply(self: vantor_pybind.VectorInt, x: int = 10) -> None",
    "f(a: int, a: str) -> None",
    "f(d: Dict[str, List[int]]) -> Tuple[int, int]\n",
    "f(a: int = 1 -> 2) -> None",
    "f(x: a = b = c, y: a, z: b = 1) -> None",
    "apply(self: X, mode: str = {\n  - vantor::vantor::Mode::fast\n  - vantor::Mode::slow\n\n}, limit: int = 10)"
    " -> None\n",
    "f(a: T = - x\n \t \n- y\n-z) -> None",
    "f(x: \xc3\xa9 y: int) -> None",
    "f(a: int, 9b: x) -> None",
    "f(a: x) -> y) -> z",
]

# (set, start, text)
TEXT_EDGES = [
    (" \t\n", 0, ""),
    (" \t\n", 0, "  \t  "),
    (" ", 0, "  a b  "),
    ("", 0, "  a b  "),
    (" \t\n", 0, "\r x \r"),
    ("cba", 0, "abc"),
    ("\0", 0, "\0a\0"),
    ("\n", 0, "\n\nA\n\nB\n"),
    (",;", 0, "a,b;c"),
    ("._", 0, "foo_bar.baz(x)"),
    ("", 3, "foo_bar.baz(x)"),
    ("._", 20, "foo_bar.baz(x)"),
    ("._:[]()", 0, "vantor_pybind.VectorDouble\n\nDoc"),
    ("", 0, "a\xc3\xa9"),
    ("", 0, "std::vector<int>"),
    ("", 0, "a:::b"),
    ("", 0, "::::"),
    ("", 0, "vantor::vantor::X"),
    ("", 0, "vantor.vantor.vantor.X"),
    ("", 0, "myvantor.vantor.X"),
    ("", 0, "vantor::vantor.vantor::X"),
]


def text_input(chars, start, text):
    assert len(chars) < 8 and start < 256
    return bytes([len(chars), start]) + chars.encode("latin-1") + text.encode("latin-1")


def write(folder, inputs):
    folder.mkdir(parents=True, exist_ok=True)
    for data in inputs:
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main(out):
    out = pathlib.Path(out)
    write(out / "docstring", [t.encode("latin-1") for t in GENERATED + DOCSTRING_EDGES])
    write(out / "text", [text_input(*case) for case in TEXT_EDGES]
          + [text_input(" \t\n", 0, t) for t in GENERATED])


if __name__ == "__main__":
    main(sys.argv[1])
