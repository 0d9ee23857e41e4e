"""The built documentation as a reader sees it, in a real browser: Debian's
Chromium, headless, 1280 px wide. A copy of each page gets a small script
that measures the laid-out page and writes what it found into the page,
which the browser then dumps (--dump-dom); the screenshots of the pages as
they are stay in build/docs-screenshots for a person to look at."""
import html
import json
import os
import re
import shutil
import subprocess
import urllib.parse

import pytest

from conftest import REPO
from facts import PYPY, PYPY_NO_METHOD_DOCS

WIDTH = 1280
PAGES = ["index", "vectordouble", "vectorint", "vectorulongint"]
SCREENSHOTS = REPO / "build" / "docs-screenshots"

# The class pages' sections and members, in the order a user looks for them.
CLASS_PAGE_ORDER = [
    ("Construction", ["", "__init__"]),
    ("List methods", ["append", "extend", "insert", "pop", "remove", "index", "count", "reverse", "clear", "copy", "tolist"]),
    ("NumPy and the buffer", ["__array__"]),
    ("Pickling and copying", ["__reduce_ex__", "__setstate__", "__copy__", "__deepcopy__"]),
    ("Special methods", []),
    ("Sequence", ["__len__", "__getitem__", "__setitem__", "__delitem__", "__contains__", "__iter__",
                  "__reversed__"]),
    ("Truth and comparison", ["__bool__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__"]),
    ("Operators", ["__add__", "__iadd__", "__mul__", "__rmul__", "__imul__"]),
    ("Text and size", ["__repr__", "__sizeof__"]),
]

# Runs in the page once it is laid out; its findings go into #vantor-check.
MEASURE = """
<script>
(function () {
  const found = {clipped: [], outline: [], unlinked: [], links: [], height: 0};
  const width = document.documentElement.clientWidth;
  for (const el of document.querySelectorAll("pre, div.highlight, dt.sig, table")) {
    const style = getComputedStyle(el);
    const spills = el.scrollWidth > el.clientWidth + 1;
    const scrolls = style.overflowX === "auto" || style.overflowX === "scroll";
    const right = el.getBoundingClientRect().right;
    if ((spills && !scrolls) || right > width + 1) {
      found.clipped.push(el.tagName + ": " + el.textContent.trim().slice(0, 60));
    }
  }
  for (const el of document.querySelectorAll("div.body h2, div.body h3, dt.sig[id]")) {
    found.outline.push(el.tagName === "DT" ? "#" + el.id : el.tagName + " " + el.textContent.replace("\\u00b6", "").trim());
  }
  // A type in a field list (Parameters, Returns) that is not a link.
  for (const el of document.querySelectorAll("dl.field-list dd em, dl.field-list dd code.xref")) {
    const text = el.textContent.trim();
    if (/\\w/.test(text) && !el.closest("a") && text !== "optional" && !text.startsWith("default=")) {
      found.unlinked.push(text);
    }
  }
  for (const a of document.querySelectorAll("a[href]")) {
    found.links.push(a.getAttribute("href"));
  }
  found.height = document.documentElement.scrollHeight;
  const out = document.createElement("pre");
  out.id = "vantor-check";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
})();
</script>
"""


def chromium_command():
    browser = shutil.which("chromium")
    if browser is None:
        if os.environ.get("VANTOR_EXPECT_BROWSER") == "1":
            pytest.fail("chromium is not installed (scripts/ensure-debian-packages.sh chromium)")
        pytest.skip("Debian's chromium is not installed here (make py-test and wheel-test install it)")
    # As root the sandbox cannot start; the pages are local files.
    return [browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
            "--allow-file-access-from-files", "--no-first-run", "--no-default-browser-check"]


def run_browser(command, profile, *args):
    result = subprocess.run([*command, f"--user-data-dir={profile}", *args], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    return result.stdout


@pytest.fixture(scope="module")
def seen(docs_html, tmp_path_factory):
    """page -> what the script found in it; the screenshots as a side effect."""
    command = chromium_command()
    work = tmp_path_factory.mktemp("browser")
    measured = work / "html"
    shutil.copytree(docs_html, measured)
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    found = {}
    for page in PAGES:
        path = measured / f"{page}.html"
        text = path.read_text(encoding="utf-8")
        path.write_text(text.replace("</body>", MEASURE + "</body>"), encoding="utf-8")
        dom = run_browser(command, work / "profile", f"--window-size={WIDTH},900", "--dump-dom", path.as_uri())
        match = re.search(r'<pre id="vantor-check">(.*?)</pre>', dom, re.S)
        assert match, dom[-2000:]
        found[page] = json.loads(html.unescape(match[1]))
        # The page as built (without the script), whole, at the reader's width.
        height = min(found[page]["height"], 16000)
        run_browser(command, work / "profile", f"--window-size={WIDTH},{height}",
                    f"--screenshot={SCREENSHOTS / f'{page}.png'}", (docs_html / f"{page}.html").as_uri())
    return found


@pytest.mark.parametrize("page", PAGES)
def test_no_code_block_or_signature_is_clipped(seen, page):
    assert seen[page]["clipped"] == []


@pytest.mark.parametrize("page", PAGES)
def test_every_type_in_a_field_is_a_link(seen, page):
    assert seen[page]["unlinked"] == []


@pytest.mark.skipif(PYPY, reason=PYPY_NO_METHOD_DOCS)
@pytest.mark.parametrize("page", PAGES[1:])
def test_class_page_groups_members_as_a_user_looks_for_them(vp, seen, page):
    cls = next(name for name in ("VectorDouble", "VectorInt", "VectorULongInt") if name.lower() == page)
    expected = []
    for title, members in CLASS_PAGE_ORDER:
        expected.append(("H3 " if title in ("Sequence", "Truth and comparison", "Operators", "Text and size")
                         else "H2 ") + title)
        expected += [f"#vantor_pybind.{cls}" + (f".{m}" if m else "") for m in members]
    outline = seen[page]["outline"]
    assert outline == expected
    # Every method of the class is on its page.
    methods = {name for name, value in vars(getattr(vp, cls)).items() if type(value).__name__ == "method_descriptor"}
    assert methods == {entry.rsplit(".", 1)[1] for entry in outline if entry.startswith(f"#vantor_pybind.{cls}.")}


@pytest.mark.parametrize("page", PAGES)
def test_links_resolve(docs_html, seen, page):
    broken = []
    for href in seen[page]["links"]:
        url = urllib.parse.urlsplit(href)
        if url.scheme in ("http", "https", "mailto"):
            continue
        target = docs_html / (url.path or f"{page}.html")
        if not target.is_file():
            broken.append(href)
        elif url.fragment and f'id="{url.fragment}"' not in target.read_text(encoding="utf-8"):
            broken.append(href)
    assert broken == []


def test_screenshots_are_kept(seen):
    for page in PAGES:
        shot = SCREENSHOTS / f"{page}.png"
        assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", shot
