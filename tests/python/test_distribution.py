"""The installed distribution: what the wheel put in site-packages, its tags
and what it needs besides itself."""
import email.parser
import importlib.metadata
import re
import shutil
import subprocess
import sys
import sysconfig

import pytest
from packaging import tags
from packaging.specifiers import SpecifierSet

from conftest import REPO, read_pyproject


@pytest.fixture(scope="module")
def dist():
    return importlib.metadata.distribution("vantor_pybind")


def test_wheel_installs_the_extension_and_its_stubs_only(dist):
    installed = {
        str(f) for f in dist.files if not f.parts[0].endswith(".dist-info") and f.suffix != ".pyc"
    }
    assert installed == {
        "vantor_pybind" + sysconfig.get_config_var("EXT_SUFFIX"),
        "vantor_pybind-stubs/__init__.pyi",
    }


def test_wheel_tag_is_this_cpython_on_this_platform(dist):
    wheel = email.parser.Parser().parsestr(dist.read_text("WHEEL"))
    assert wheel["Root-Is-Purelib"] == "false"
    wheel_tags = {tag for text in wheel.get_all("Tag") for tag in tags.parse_tag(text)}
    # This interpreter's own: cp39-cp39 for CPython 3.9, pp39-pypy39_pp73 for PyPy 3.9.
    own = next(iter(tags.sys_tags()))
    assert {(tag.interpreter, tag.abi) for tag in wheel_tags} == {(own.interpreter, own.abi)}
    # The plain wheel built here names the build platform; a repaired one
    # (make dist, cibuildwheel) names manylinux tags of the same architecture.
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    machine = platform.rpartition("linux_")[2]
    platforms = {tag.platform for tag in wheel_tags}
    assert platforms == {platform} or all(
        re.fullmatch(rf"manylinux(2014|_2_\d+)_{machine}", p) for p in platforms
    ), platforms
    assert wheel_tags <= set(tags.sys_tags())


def test_wheel_needs_no_other_package_and_admits_every_later_python(dist):
    assert dist.requires is None
    assert SpecifierSet(dist.metadata["Requires-Python"]) == SpecifierSet(">=3.9")


def test_license_is_declared_and_shipped(dist):
    assert dist.metadata["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in dist.metadata.get_all("Classifier")
    licenses = [f for f in dist.files if f.parts[0].endswith(".dist-info") and f.name == "LICENSE"]
    assert len(licenses) == 1
    text = licenses[0].read_text(encoding="utf-8")
    assert text.startswith("MIT License\n") and text == (REPO / "LICENSE").read_text(encoding="utf-8")


def test_classifiers_list_the_python_versions_built_and_tested(dist):
    classified = {
        c.rpartition(" :: ")[2]
        for c in dist.metadata.get_all("Classifier")
        if re.fullmatch(r"Programming Language :: Python :: 3\.\d+", c)
    }
    assert "%d.%d" % sys.version_info[:2] in classified
    # The same versions as cibuildwheel's builds, which run the tests.
    built = {re.match(r"[cp]p3(\d+)-", build).group(1) for build in read_pyproject()["tool"]["cibuildwheel"]["build"]}
    assert classified == {f"3.{minor}" for minor in built}


def test_module_version_is_the_distribution_version(vp, dist):
    assert vp.__version__ == dist.version


@pytest.mark.skipif(shutil.which("ldd") is None, reason="ldd not installed")
def test_every_library_the_extension_links_is_found_outside_the_source_tree(vp):
    out = subprocess.run(["ldd", vp.__file__], capture_output=True, text=True, check=True).stdout
    assert "not found" not in out
    assert str(REPO) not in out
