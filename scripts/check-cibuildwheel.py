"""Checks what cibuildwheel reads from pyproject.toml's [tool.cibuildwheel]
table, without running any container:

    python scripts/check-cibuildwheel.py 3.9 3.10 ...   (the CPython versions to build)

For each manylinux image the project builds on (the table's default and the
one chosen with CIBW_MANYLINUX_X86_64_IMAGE), the build identifiers must be
exactly one CPython build per version given, each run in that image and
followed by the Python tests.  Uses cibuildwheel's own option reader, as
pinned in requirements/dist.txt.
"""
import dataclasses
import pathlib
import sys

from cibuildwheel import linux
from cibuildwheel.__main__ import get_build_identifiers
from cibuildwheel.options import CommandLineArguments, compute_options

REPO = pathlib.Path(__file__).resolve().parents[1]
# The image the table names, and the one a second run selects.
IMAGES = {"manylinux2014": {}, "manylinux_2_28": {"CIBW_MANYLINUX_X86_64_IMAGE": "manylinux_2_28"}}


def identifiers_and_options(env):
    arguments = dataclasses.replace(CommandLineArguments.defaults(), platform="linux", package_dir=REPO)
    options = compute_options(platform="linux", command_line_arguments=arguments, env=env)
    identifiers = get_build_identifiers(linux, options.globals.build_selector, options.globals.architectures)
    return identifiers, options


def main():
    versions = sys.argv[1:]
    expected = [f"cp{v.replace('.', '')}-manylinux_x86_64" for v in versions]
    failures = []
    for image, env in IMAGES.items():
        identifiers, options = identifiers_and_options(env)
        if identifiers != expected:
            failures.append(f"{image}: builds {identifiers}, expected {expected}")
        for identifier in identifiers:
            build = options.build_options(identifier)
            used = build.manylinux_images["x86_64"]
            if f"/{image}_x86_64:" not in used:
                failures.append(f"{image}: {identifier} runs in {used}")
            if not build.test_command or "pytest" not in build.test_command:
                failures.append(f"{image}: {identifier} runs no Python tests ({build.test_command!r})")
        print(f"cibuildwheel, {image}: {' '.join(identifiers)} in {options.build_options(None).manylinux_images['x86_64']}")
    for failure in failures:
        print("error:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
