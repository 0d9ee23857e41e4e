"""The dry walk of the release route (scripts/wheels.py's Runner, make
dist-check): it must report every program that would not run, and nothing
that would."""
import importlib.util
import os

import pytest

from conftest import REPO

spec = importlib.util.spec_from_file_location("wheels", REPO / "scripts" / "wheels.py")
wheels = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wheels)


@pytest.fixture
def root_row(tmp_path, monkeypatch):
    """A row of the table whose Debian root is `tmp_path/root`, made (its
    stamp written) with an executable /usr/bin/tool in it."""
    row = wheels.interpreters.find("cpython", "3.14", "x86_64")
    root = tmp_path / "root"
    monkeypatch.setattr(type(row), "debian_root", property(lambda self: root))
    (root / "usr" / "bin").mkdir(parents=True)
    tool = root / "usr" / "bin" / "tool"
    tool.write_text("#!/bin/sh\n")
    tool.chmod(0o755)
    (root / ".made").write_text("suite=testing\n")
    return row


@pytest.mark.parametrize("program, in_root, made, resolves", [
    ("sh", False, False, False),                        # named without its path
    ("/bin/sh", False, False, True),
    ("/no/such/program", False, False, False),
    ("/no/such/venv/bin/python", False, True, True),    # an earlier step makes it
    ("/usr/bin/tool", True, False, True),               # inside the made root
    ("/usr/bin/missing", True, False, False),
])
def test_the_dry_runner_reports_exactly_the_programs_that_would_not_run(root_row, program, in_root, made,
                                                                        resolves):
    runner = wheels.Runner(dry=True)
    if made:
        runner.made(program)
    runner.run(root_row if in_root else None, [program, "--version"])
    assert (runner.unresolved == []) == resolves, runner.unresolved


def test_a_root_not_made_yet_resolves_what_its_suite_will_install(root_row):
    # make dist-check runs beside make test's other parts, which may be
    # making the root at that moment: only a stamped root is looked into.
    os.remove(root_row.debian_root / ".made")
    runner = wheels.Runner(dry=True)
    runner.run(root_row, ["/usr/bin/python3.14", "-c", "pass"])
    assert runner.unresolved == []


def test_a_dry_run_runs_nothing(tmp_path):
    marker = tmp_path / "ran"
    wheels.Runner(dry=True).run(None, ["/bin/sh", "-c", f"touch {marker}"])
    assert not marker.exists()
