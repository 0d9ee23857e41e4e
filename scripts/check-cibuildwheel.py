"""Checks what cibuildwheel reads from pyproject.toml's [tool.cibuildwheel]
table, without running any container:

    python scripts/check-cibuildwheel.py

For each manylinux image the project builds on (the table's default and the
one chosen with CIBW_MANYLINUX_X86_64_IMAGE and CIBW_MANYLINUX_AARCH64_IMAGE),
the build identifiers must be exactly those of scripts/interpreters.py, the
wheels make dist builds (one per interpreter and machine), each run in that
image of its architecture and followed by the Python tests.  Uses cibuildwheel's own
option reader, as pinned in requirements/cibuildwheel.txt.
"""
import dataclasses
import pathlib
import sys

from cibuildwheel.platforms import get_build_identifiers, linux
from cibuildwheel.options import CommandLineArguments, compute_options

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "scripts"))
import interpreters  # noqa: E402

# The image the table names, and the one a second run selects.
ARCHS = ["x86_64", "aarch64"]
IMAGES = {
    "manylinux2014": {},
    "manylinux_2_28": {f"CIBW_MANYLINUX_{arch.upper()}_IMAGE": "manylinux_2_28" for arch in ARCHS},
}


def identifiers_and_options(env):
    arguments = dataclasses.replace(CommandLineArguments.defaults(), platform="linux", package_dir=REPO)
    options = compute_options(platform="linux", command_line_arguments=arguments, env=env)
    identifiers = get_build_identifiers(linux, options.globals.build_selector, options.globals.architectures)
    return identifiers, options


def main():
    expected = sorted(i.cibuildwheel_identifier for i in interpreters.INTERPRETERS)
    failures = []
    for image, env in IMAGES.items():
        identifiers, options = identifiers_and_options(env)
        identifiers = sorted(identifiers)
        if identifiers != expected:
            failures.append(f"{image}: builds {identifiers}, expected {expected}")
        for identifier in identifiers:
            build = options.build_options(identifier)
            arch = identifier.rpartition("manylinux_")[2]
            used = build.manylinux_images[arch]
            if f"/{image}_{arch}:" not in used and f"/{image}_{arch}@" not in used:
                failures.append(f"{image}: {identifier} runs in {used}")
            if not build.test_command or "pytest" not in build.test_command:
                failures.append(f"{image}: {identifier} runs no Python tests ({build.test_command!r})")
        images = options.build_options(None).manylinux_images
        print(f"cibuildwheel, {image}: {' '.join(identifiers)} in {', '.join(images[arch] for arch in ARCHS)}")
    for failure in failures:
        print("error:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
