#!/bin/sh
# The wheel of the module for one interpreter:
#
#   scripts/build-wheel.sh PYTHON DIR [PIP_WHEEL_ARG...]
#
# In DIR (relative to the source tree, or absolute): build-venv holds the
# pinned build tools (requirements/build.txt and pyproject.toml's,
# scripts/build-requires.py; made again when they change), cmake the CMake
# build, dist the wheel, built without build isolation; further arguments go
# to pip wheel (-C cmake.define.NAME=VALUE).  PYTHON is a base interpreter,
# not one of a virtual environment.  scripts/wheels.py runs it where the
# interpreter's place is.
set -eu
python="$1"
tree="$(cd "$(dirname "$0")/.." && pwd)"
cd "$tree"
mkdir -p "$2"
dir="$(cd "$2" && pwd)"
shift 2

"$python" scripts/build-requires.py > "$dir/build-requires.txt"
cat requirements/build.txt "$dir/build-requires.txt" > "$dir/build-tools.txt"
if ! cmp -s "$dir/build-tools.txt" "$dir/build-venv/.requirements" 2>/dev/null; then
    echo "Creating $dir/build-venv with $python"
    rm -rf "$dir/build-venv"
    "$python" -m venv "$dir/build-venv"
    # The build tools run here: a cross build's target platform
    # (_PYTHON_HOST_PLATFORM) would make pip take the target's wheels of them.
    env -u _PYTHON_HOST_PLATFORM -u SETUPTOOLS_EXT_SUFFIX \
        "$dir/build-venv/bin/python" -m pip install -q -r requirements/pip.txt
    env -u _PYTHON_HOST_PLATFORM -u SETUPTOOLS_EXT_SUFFIX \
        "$dir/build-venv/bin/python" -m pip install -q -r "$dir/build-tools.txt"
    cp "$dir/build-tools.txt" "$dir/build-venv/.requirements"
fi
rm -rf "$dir/dist"
PATH="$dir/build-venv/bin:$PATH" "$dir/build-venv/bin/python" -m pip wheel -q --no-build-isolation \
    --no-deps -C build-dir="$dir/cmake" -w "$dir/dist" "$@" .
