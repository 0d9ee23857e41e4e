"""Runs tests/leaks/exercise.py under valgrind and fails on any block that the
module allocated and never freed.

    python scripts/leak-check.py [ROUNDS]      (with the interpreter that has the module)

PYTHONMALLOC=malloc makes every Python allocation a malloc call that
valgrind tracks.  A definitely-lost block counts against the module when
any frame of its allocation stack lies in the module's library; the
interpreter's own definitely-lost blocks at exit, if any, are listed but
do not fail the check.  The full valgrind XML report is kept beside the
build (build/leak-check.xml).
"""
import os
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

REPO = pathlib.Path(__file__).resolve().parents[1]
REPORT = REPO / "build" / "leak-check.xml"
MODULE_LIBRARY = "vantor_pybind"


def main():
    rounds = sys.argv[1] if len(sys.argv) > 1 else "2000"
    REPORT.parent.mkdir(parents=True, exist_ok=True)
    command = [
        "valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
        "--errors-for-leak-kinds=definite", "--num-callers=40", "--xml=yes", f"--xml-file={REPORT}",
        sys.executable, str(REPO / "tests" / "leaks" / "exercise.py"), rounds,
    ]
    run = subprocess.run(command, env=dict(os.environ, PYTHONMALLOC="malloc"), capture_output=True, text=True)
    if run.returncode != 0 or "rounds done" not in run.stdout:
        print(run.stdout, run.stderr, sep="\n")
        print(f"leak check: the exercise failed under valgrind (exit {run.returncode})")
        return 1

    module_bytes = other_bytes = 0
    module_records = []
    for error in ElementTree.parse(REPORT).getroot().iter("error"):
        if error.findtext("kind") != "Leak_DefinitelyLost":
            continue
        lost = int(error.findtext("xwhat/leakedbytes", "0"))
        frames = [
            f"{frame.findtext('fn', '?')} ({frame.findtext('obj', '?')})"
            for frame in error.iter("frame")
        ]
        if any(MODULE_LIBRARY in frame for frame in frames):
            module_bytes += lost
            module_records.append((error.findtext("xwhat/text"), frames))
        else:
            other_bytes += lost
    for text, frames in module_records:
        print(text)
        print("\n".join("    " + frame for frame in frames[:15]))
    print(
        f"leak check: {rounds} rounds of every call; definitely lost from the module: {module_bytes} bytes "
        f"in {len(module_records)} records; elsewhere (interpreter): {other_bytes} bytes"
    )
    return 1 if module_records else 0


if __name__ == "__main__":
    sys.exit(main())
