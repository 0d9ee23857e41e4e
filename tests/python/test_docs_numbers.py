"""Each number the documentation states about the code, read from the code
itself: thresholds and limits from the C++ constants, the version and
the wheel tag from pyproject.toml, the CPython versions from its
classifiers. A change to one of them fails here until the texts follow."""
import re

import pytest

from conftest import REPO, read_pyproject

DOCS = ["README.md", "docs/index.rst", "docs/performance.md", "docs/performance-history.md", "docs/development.md",
        "docs/hardening.md", "docs/interop.md"]


def constant(path, name):
    """The value of `constexpr ... name = std::size_t{A} << B;` (or a plain
    integer) in the C++ file `path`."""
    text = (REPO / path).read_text(encoding="utf-8")
    match = re.search(rf"\b{name} = (?:std::size_t\{{(\d+)\}} << (\d+)|(\d+));", text)
    assert match, f"{name} not found in {path}"
    return int(match[3]) if match[3] else int(match[1]) << int(match[2])


def size(text):
    """Bytes of '8 MiB', '64 KiB'."""
    number, unit = text.split()
    return int(number) << {"KiB": 10, "MiB": 20}[unit]


def prose(path):
    """The file's text with line breaks and runs of blanks as one space."""
    return re.sub(r"\s+", " ", (REPO / path).read_text(encoding="utf-8"))


PARALLEL_MIN = constant("src/core/threads.hpp", "parallel_min_bytes")
THREADED_FROM = 2 * PARALLEL_MIN  # the input size from which threads start
# The name the allocator gives its release thread.
TRIMMER_NAME = re.search(r'trimmer_thread_name\[\] = "([\w-]+)"', (REPO / "src/core/allocator.hpp").read_text())[1]
PYPROJECT = read_pyproject()
CLASSIFIED = sorted(
    (int(c.rsplit(".", 1)[1]) for c in PYPROJECT["project"]["classifiers"]
     if re.fullmatch(r"Programming Language :: Python :: 3\.\d+", c))
)

# The user's performance page, and the measurements behind it, which state
# some of the same numbers again.
HISTORY = "docs/performance-history.md"
BOTH_PAGES = ("docs/performance.md", HISTORY)

# (file or files, each of which states it; pattern whose groups are the
# stated value, how a group reads, the code's value)
CLAIMS = {
    "threads from (README)": ("README.md", r"A multiply of (\d+ [KM]iB) of input or more", size, THREADED_FROM),
    "threads from (overview)": (BOTH_PAGES, r"From (\d+ [KM]iB) of input \([\d,]+ doubles\)", size,
                                THREADED_FROM),
    # Counted in elements too, where a round figure ("a million") would be
    # below the threshold.
    "doubles from (README)": ("README.md", r"of input or more \(([\d,]+) doubles\)",
                              lambda t: int(t.replace(",", "")), THREADED_FROM // 8),
    "doubles from (overview)": (BOTH_PAGES, r"From \d+ [KM]iB of input \(([\d,]+) doubles\)",
                                lambda t: int(t.replace(",", "")), THREADED_FROM // 8),
    "threads from (when)": (HISTORY, r"From (\d+ [KM]iB) of input \(`2 \* parallel_min_bytes`",
                            size, THREADED_FROM),
    "threads from (threshold)": (HISTORY, r"threshold: threads from (\d+ [KM]iB) of input", size,
                                 THREADED_FROM),
    "doubles from": (HISTORY, r"`src/core/threads.hpp`\): ([\d,]+) doubles",
                     lambda t: int(t.replace(",", "")), THREADED_FROM // 8),
    "ints from": (HISTORY, r"doubles or `size_t`s, ([\d,]+) `int`s",
                  lambda t: int(t.replace(",", "")), THREADED_FROM // 4),
    "bytes per thread (when)": (BOTH_PAGES, r"Each thread gets at least (\d+ [KM]iB) of input", size,
                                PARALLEL_MIN),
    "bytes per thread (threshold)": (HISTORY, r"at least (\d+ [KM]iB) each \(`parallel_min_bytes`\)",
                                     size, PARALLEL_MIN),
    "thread cap": (BOTH_PAGES, r"capped at (\d+)", int,
                   constant("src/core/threads.hpp", "max_thread_limit")),
    "lock released from": (BOTH_PAGES, r"multiply (?:of|from) (\d+ [KM]iB) of elements", size,
                           constant("src/module/functions.hpp", "release_lock_bytes")),
    "kept blocks": (BOTH_PAGES, r"`kept_bytes_limit`, (\d+ [KM]iB) in all", size,
                    constant("src/core/allocator.hpp", "kept_bytes_limit")),
    "idle blocks go back": (BOTH_PAGES, r"ends an epoch every (\d+) ms \(`idle_release_interval_ms`\)", int,
                            constant("src/core/allocator.hpp", "idle_release_interval_ms")),
    "idle blocks kept without the thread": (BOTH_PAGES, r"`idle_release_min_bytes`, (\d+ [KM]iB)", size,
                                            constant("src/core/allocator.hpp", "idle_release_min_bytes")),
    "threads from (summary)": ("docs/performance.md", r"from (\d+ [KM]iB) of input it runs on every CPU", size,
                               THREADED_FROM),
    "kept heap blocks": ("docs/performance.md", r"blocks of 4 KiB to (\d+ [KM]iB), at most \d+ [KM]iB in all", size,
                         constant("src/core/allocator.hpp", "huge_block_bytes")),
    "kept heap bytes": ("docs/performance.md", r"at most (\d+ [KM]iB) in all; larger ones", size,
                        constant("src/core/allocator.hpp", "kept_heap_bytes_limit")),
    "kept blocks' thread name": ("docs/performance.md", r"the module's thread `([\w-]+)`", str, TRIMMER_NAME),
    "kept blocks' thread from (README)": ("README.md", r"with the first result of (\d+ [KM]iB) or more", size,
                                          constant("src/core/allocator.hpp", "huge_block_bytes")),
    "kept heap blocks' thread from (README)": ("README.md", r"or (\d+ [KM]iB) of smaller ones", size,
                                               constant("src/core/allocator.hpp", "idle_release_min_bytes")),
    "kept blocks' thread name (README)": ("README.md", r"by a thread of the module's own, `([\w-]+)`", str,
                                          TRIMMER_NAME),
    "wheel version": ("docs/index.rst", r"pip install vantor_pybind-([\d.]+)-", str, PYPROJECT["project"]["version"]),
    "wheel platform (index)": ("docs/index.rst", r"-cp\d+-cp\d+-(?:\w+_x86_64\.)*(\w+?)_x86_64\.whl", str,
                               PYPROJECT["tool"]["cibuildwheel"]["manylinux-x86_64-image"]),
    "wheel platform (table)": ("docs/development.md", r"`cp3\d+-cp3\d+-(\w+?)_x86_64", str,
                               PYPROJECT["tool"]["cibuildwheel"]["manylinux-x86_64-image"]),
    "CPython range (README)": ("README.md", r"CPython (3\.\d+ to 3\.\d+)", str,
                               f"3.{CLASSIFIED[0]} to 3.{CLASSIFIED[-1]}"),
    "CPython range (overview)": ("docs/index.rst", r"CPython (3\.\d+ to 3\.\d+)", str,
                                 f"3.{CLASSIFIED[0]} to 3.{CLASSIFIED[-1]}"),
}


@pytest.mark.parametrize("claim", CLAIMS)
def test_docs_state_the_codes_number(claim):
    paths, pattern, read, expected = CLAIMS[claim]
    for path in [paths] if isinstance(paths, str) else paths:
        stated = [read(m) for m in re.findall(pattern, prose(path))]
        assert stated, f"{path} no longer says this: {pattern}"
        assert set(stated) == {expected}, path


def test_no_file_names_a_wheel_tag_the_release_does_not_build():
    image = PYPROJECT["tool"]["cibuildwheel"]["manylinux-x86_64-image"]
    for path in DOCS:
        for tag in re.findall(r"(manylinux_2_\d+|manylinux\d+)_(?:x86_64|aarch64)\.whl", prose(path)):
            assert tag == image, path
