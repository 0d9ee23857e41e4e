"""Prints the pins of requirement files that apply to another interpreter:

    python scripts/pin-for.py VERSION MACHINE FILE...

Each line of the files (and of those they include with -r) whose environment marker holds for CPython VERSION
(X.Y) on Linux on MACHINE (aarch64, x86_64), without the marker, for a pip
that installs for that interpreter from another one (pip install --target
--python-version --platform), and evaluates markers for its own.  The files
pin every package they need, so that pip needs to resolve nothing
(--no-deps).
"""
import pathlib
import sys

from packaging.markers import default_environment
from packaging.requirements import Requirement


def main():
    version, machine, *files = sys.argv[1:]
    environment = {
        **default_environment(),
        "python_version": version,
        "python_full_version": f"{version}.0",
        "implementation_version": f"{version}.0",
        "platform_machine": machine,
        "sys_platform": "linux",
        "platform_system": "Linux",
        "os_name": "posix",
        "platform_python_implementation": "CPython",
        "implementation_name": "cpython",
    }
    pins = {}

    def read(path):
        for line in path.read_text(encoding="utf-8").splitlines():
            text = line.partition("#")[0].strip()
            if text.startswith("-r "):
                read(path.parent / text[3:].strip())
            elif text:
                requirement = Requirement(text)
                if requirement.marker is None or requirement.marker.evaluate(environment):
                    requirement.marker = None
                    pins.setdefault(requirement.name.lower(), str(requirement))

    for name in files:
        read(pathlib.Path(name))
    print("\n".join(pins.values()))


if __name__ == "__main__":
    main()
