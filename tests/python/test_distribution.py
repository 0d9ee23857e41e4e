"""The installed distribution: what the wheel put in site-packages, its tags
and what it needs besides itself."""
import email.parser
import importlib.metadata
import shutil
import subprocess
import sysconfig

import pytest
from packaging import tags
from packaging.specifiers import SpecifierSet

from conftest import REPO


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


def test_wheel_tag_is_cpython_3_9_on_this_platform(dist):
    wheel = email.parser.Parser().parsestr(dist.read_text("WHEEL"))
    assert wheel["Root-Is-Purelib"] == "false"
    wheel_tags = {tag for text in wheel.get_all("Tag") for tag in tags.parse_tag(text)}
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert wheel_tags == {tags.Tag("cp39", "cp39", platform)}
    assert wheel_tags <= set(tags.sys_tags())


def test_wheel_needs_no_other_package(dist):
    assert dist.requires is None
    assert SpecifierSet(dist.metadata["Requires-Python"]) == SpecifierSet(">=3.9,<3.10")


@pytest.mark.skipif(shutil.which("ldd") is None, reason="ldd not installed")
def test_every_library_the_extension_links_is_found_outside_the_source_tree(vp):
    out = subprocess.run(["ldd", vp.__file__], capture_output=True, text=True, check=True).stdout
    assert "not found" not in out
    assert str(REPO) not in out
