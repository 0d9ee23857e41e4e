"""The type stubs installed beside the module (vantor_pybind-stubs), held
against the module itself and against mypy."""
import ast
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import REPO, generated_signatures

ALLOWLIST = pathlib.Path(__file__).with_name("stubtest-allowlist.txt")


@pytest.fixture(scope="module")
def stub_tree(vp):
    path = pathlib.Path(vp.__file__).parent / "vantor_pybind-stubs" / "__init__.pyi"
    return ast.parse(path.read_text(encoding="utf-8"))


def run_module(args, cwd):
    """Runs `python -m args...` with this interpreter, outside the source tree."""
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=cwd, capture_output=True, text=True, timeout=600
    )


def test_stubtest_passes(tmp_path):
    result = run_module(["mypy.stubtest", "vantor_pybind", "--allowlist", str(ALLOWLIST)], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubs_pass_mypy_strict(tmp_path):
    # Every definition annotated, no bare generics: what stubtest does not ask.
    result = run_module(
        ["mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "-m", "vantor_pybind"], tmp_path
    )
    assert result.returncode == 0, result.stdout + result.stderr


# --- The stubs' signatures against the ones pybind11 generates --------------
#
# stubtest cannot compare signatures here: pybind11's callables expose none to
# inspect. pybind11 writes them into the methods' docstrings and into the
# TypeError for incompatible arguments, so they are compared from there.

# Where the stubs are wider than the generated signature, because the module
# accepts more than it says: (function, parameter) -> (stub type, generated type).
WIDER_IN_STUBS = {
    ("hello", "name"): ("str | bytes | bytearray", "str"),
    # == and != answer any object (NotImplemented, then identity) rather than raise.
    ("__eq__", "arg0"): ("object", "vantor_pybind.{cls}"),
    ("__ne__", "arg0"): ("object", "vantor_pybind.{cls}"),
    # Pickling: the stubs follow object's own signatures, which these refine.
    ("__reduce_ex__", "protocol"): ("SupportsIndex", "int"),
    ("__reduce_ex__", "return"): ("tuple[Any, ...]", "tuple"),
    ("__deepcopy__", "memo"): ("dict[int, Any]", "dict"),
}

# In the stubs only: the buffer protocol exists at the C level alone (see the
# stubtest allowlist).
STUB_ONLY = {"__buffer__"}

SIGNATURE = re.compile(r"^\((?P<params>.*)\) -> (?P<returns>.+)$")


def parse_generated(match):
    params = []
    for param in filter(None, match["params"].split(", ")):
        name, _, annotation = param.partition(": ")
        if name != "self":
            params.append((name, annotation))
    return tuple(params), match["returns"]


def generated_overloads(owner, name, vp):
    """The overloads pybind11 generated for owner.name: ((param, type)...), return type."""
    if owner is None:
        function = getattr(vp, name)
    else:
        cls = getattr(vp, owner)
        function = cls if name == "__init__" else getattr(cls(), name)
    signatures = generated_signatures(function, name, owner)
    return sorted({parse_generated(SIGNATURE.match(s)) for s in signatures})


def in_generated_spelling(owner, name, param, annotation):
    wide, narrow = WIDER_IN_STUBS.get((name, param), (None, None))
    if annotation == wide:
        return narrow.format(cls=owner)
    annotation = re.sub(r"\bIterable\[\w+\]", "Iterable", annotation)
    return re.sub(r"(?<![.\w])(Vector(?:Double|Int|ULongInt))\b", r"vantor_pybind.\1", annotation)


def stub_overloads(owner, name, definitions):
    overloads = []
    for node in definitions:
        params = [a for a in node.args.posonlyargs + node.args.args if a.arg != "self"]
        overloads.append(
            (
                tuple(
                    (a.arg, in_generated_spelling(owner, name, a.arg, ast.unparse(a.annotation)))
                    for a in params
                ),
                in_generated_spelling(owner, name, "return", ast.unparse(node.returns)),
            )
        )
    return sorted(overloads)


def stub_callables(tree):
    """(owner class or None, name) -> the stub's definitions of that callable."""
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.setdefault((None, node.name), []).append(node)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name not in STUB_ONLY:
                    found.setdefault((node.name, item.name), []).append(item)
    return found


def runtime_callables(vp):
    """(owner class or None, name) of every function and vector method."""
    classes = ("VectorDouble", "VectorInt", "VectorULongInt")
    found = {(None, n) for n, v in vars(vp).items() if type(v) is type(len)}
    for cls in classes:
        for name, value in vars(getattr(vp, cls)).items():
            if type(value).__name__ == "method_descriptor":
                found.add((cls, name))
    return found


def test_stub_signatures_match_the_generated_ones(vp, stub_tree):
    stubs = stub_callables(stub_tree)
    assert set(stubs) == runtime_callables(vp)
    mismatches = {}
    for (owner, name), definitions in stubs.items():
        stub = stub_overloads(owner, name, definitions)
        generated = generated_overloads(owner, name, vp)
        if stub != generated:
            mismatches[f"{owner or 'vantor_pybind'}.{name}"] = (stub, generated)
    assert mismatches == {}


def test_unnamed_parameters_are_positional_only_in_the_stubs(stub_tree):
    # pybind11 matches keywords only for named arguments; the unnamed ones,
    # shown as argN, can be passed by position alone.
    for definitions in stub_callables(stub_tree).values():
        for node in definitions:
            for arg in node.args.posonlyargs:
                if arg.arg == "self":
                    continue
                assert re.fullmatch(r"arg\d+", arg.arg), (node.name, arg.arg)
            for arg in node.args.args:
                assert not re.fullmatch(r"arg\d+", arg.arg), (node.name, arg.arg)


def test_stub_docstrings_are_the_module_docstrings(vp, stub_tree):
    # Editors that read docstrings from stubs show the rewritten text, less its
    # first line (the signature, which the stub states) and trailing spaces.
    assert ast.get_docstring(stub_tree) == vp.__doc__
    functions = [node for node in stub_tree.body if isinstance(node, ast.FunctionDef)]
    assert {node.name for node in functions} == {
        "hello",
        "multiply_by_scalar_double",
        "multiply_by_scalar_int",
        "multiply_by_scalar_size_t",
        "get_vantor_version",
    }
    for node in functions:
        signature, empty, *body = getattr(vp, node.name).__doc__.rstrip("\n").split("\n")
        assert signature.startswith(node.name + "(") and empty == ""
        assert ast.get_docstring(node).split("\n") == [line.rstrip() for line in body], node.name


# --- mypy on code that uses the module ----------------------------------------

# Typed uses that the module accepts at run time; mypy must accept them too.
ACCEPTED = {
    "bytes_name": 'greeting: str = vp.hello(b"World") + vp.hello(bytearray(b"!"))',
    "int_scalar_for_a_double_vector": "doubled: vp.VectorDouble = vp.multiply_by_scalar_double(vp.VectorDouble([1.5]), 2)",
    "vector_from_a_numpy_buffer": "ints = vp.VectorInt(np.arange(3, dtype=np.int32))",
    "copy_constructor": "copy = vp.VectorULongInt(vp.VectorULongInt([1, 2]))",
    "numpy_array_over_a_vector": "array = np.asarray(vp.VectorDouble([1.0]))",
    "memoryview_over_a_vector": "view: memoryview = memoryview(vp.VectorInt([1]))",
    "compare_with_anything": "same: bool = vp.VectorDouble([1.0]) == [1.0]",
    "elements_and_slices": (
        "vec = vp.VectorULongInt([1, 2, 3])\n"
        "first: int = vec[0]\n"
        "rest: vp.VectorULongInt = vec[1:]\n"
        "vec[0] = 7\n"
        "vec[1:] = vp.VectorULongInt([8, 9])\n"
        "del vec[0]\n"
        "total: int = sum(vec) + vec.pop(i=0) + vec.count(x=9)"
    ),
}

# Uses the stubs must refuse, with a fragment of mypy's message, and what the
# module raises at run time (None: nothing, mypy sees a wrong annotation).
REJECTED = {
    "list_for_a_vector": (
        "vp.multiply_by_scalar_double([1.0], 2.0)",
        'incompatible type "list[float]"; expected "VectorDouble"',
        TypeError,
    ),
    "other_vector_type": (
        "vp.multiply_by_scalar_double(vp.VectorInt([1]), 2.0)",
        'incompatible type "VectorInt"; expected "VectorDouble"',
        TypeError,
    ),
    "float_scalar_for_an_int_vector": (
        "vp.multiply_by_scalar_int(vp.VectorInt([1]), 2.0)",
        'incompatible type "float"; expected "int"',
        TypeError,
    ),
    "float_elements_in_an_int_vector": (
        "vp.VectorULongInt([1.5])",
        'List item 0 has incompatible type "float"; expected "int"',
        RuntimeError,
    ),
    "unknown_keyword": ('vp.hello(nom="World")', 'Unexpected keyword argument "nom"', TypeError),
    "keyword_for_a_positional_only_parameter": (
        "vp.VectorDouble(arg0=[1.0])",
        'No overload variant of "VectorDouble" matches argument type "list[float]"',
        TypeError,
    ),
    "argument_to_get_vantor_version": (
        'vp.get_vantor_version("x")',
        'Too many arguments for "get_vantor_version"',
        TypeError,
    ),
    "result_vector_type": (
        "ints: vp.VectorInt = vp.multiply_by_scalar_size_t(vp.VectorULongInt([1]), 2)",
        'expression has type "VectorULongInt", variable has type "VectorInt"',
        None,
    ),
    "element_type": (
        "text: str = vp.VectorDouble([1.0])[0]",
        'expression has type "float", variable has type "str"',
        None,
    ),
    "text_result": (
        'data: bytes = vp.hello("World")',
        'expression has type "str", variable has type "bytes"',
        None,
    ),
}

PRELUDE = "import numpy as np\nimport vantor_pybind as vp\n\n"
MYPY_ERROR = re.compile(r"^(?P<file>[^:\s]+\.py):\d+: error: (?P<message>.*)$")


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """One strict mypy run over the example and the snippets: file stem -> errors."""
    work = tmp_path_factory.mktemp("mypy")
    shutil.copy(REPO / "examples" / "demo.py", work / "demo.py")
    snippets = {f"accepted_{k}": v for k, v in ACCEPTED.items()}
    snippets.update({f"rejected_{k}": v[0] for k, v in REJECTED.items()})
    for stem, code in snippets.items():
        (work / f"{stem}.py").write_text(PRELUDE + code + "\n", encoding="utf-8")
    files = sorted(p.name for p in work.glob("*.py"))
    result = run_module(["mypy", "--strict", "--cache-dir", str(work / ".cache"), *files], work)
    errors = {pathlib.Path(f).stem: [] for f in files}
    for line in result.stdout.splitlines():
        match = MYPY_ERROR.match(line)
        if match:
            errors[pathlib.Path(match["file"]).stem].append(match["message"])
    assert result.returncode in (0, 1) and "Cannot find implementation" not in result.stdout, result.stdout
    return errors


def test_mypy_accepts_the_typed_example(mypy_errors):
    assert mypy_errors["demo"] == []


def test_typed_example_runs(tmp_path):
    result = subprocess.run(
        [sys.executable, str(REPO / "examples" / "demo.py")],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    assert "Hello World" in result.stdout


@pytest.mark.parametrize("name", ACCEPTED)
def test_mypy_accepts_what_the_module_accepts(vp, mypy_errors, name):
    assert mypy_errors[f"accepted_{name}"] == []
    exec(ACCEPTED[name], {"vp": vp, "np": np})


@pytest.mark.parametrize("name", REJECTED)
def test_mypy_rejects_what_the_module_refuses(vp, mypy_errors, name):
    code, message, raised = REJECTED[name]
    assert any(message in error for error in mypy_errors[f"rejected_{name}"]), mypy_errors[
        f"rejected_{name}"
    ]
    if raised is not None:
        with pytest.raises(raised):
            exec(code, {"vp": vp})
