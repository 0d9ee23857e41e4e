#!/bin/sh
# The wheel of the module for one interpreter:
#
#   scripts/build-wheel.sh PYTHON DIR
#
# In DIR (relative to the source tree): build-venv holds the pinned build
# tools (requirements/build.txt and pyproject.toml's, scripts/build-requires.py;
# made again when they change), cmake the CMake
# build, dist the wheel, built without build isolation.  PYTHON is a base
# interpreter, not one of a virtual environment.
set -eu
python="$1"
dir="$2"
tree="$(cd "$(dirname "$0")/.." && pwd)"
cd "$tree"

mkdir -p "$dir"
"$python" scripts/build-requires.py > "$dir/build-requires.txt"
cat requirements/build.txt "$dir/build-requires.txt" > "$dir/build-tools.txt"
if ! cmp -s "$dir/build-tools.txt" "$dir/build-venv/.requirements" 2>/dev/null; then
    echo "Creating $dir/build-venv with $python"
    rm -rf "$dir/build-venv"
    "$python" -m venv "$dir/build-venv"
    "$dir/build-venv/bin/python" -m pip install -q -r requirements/pip.txt
    "$dir/build-venv/bin/python" -m pip install -q -r "$dir/build-tools.txt"
    cp "$dir/build-tools.txt" "$dir/build-venv/.requirements"
fi
rm -rf "$dir/dist"
PATH="$tree/$dir/build-venv/bin:$PATH" "$dir/build-venv/bin/python" -m pip wheel -q --no-build-isolation \
    --no-deps -C build-dir="$dir/cmake" -w "$dir/dist" .
