#!/bin/sh
# The Python suite against a wheel of the module, for one interpreter:
#
#   scripts/wheel-test.sh PYTHON DIR [PYTEST_ARG...]
#
# The wheel is built into DIR/dist (scripts/build-wheel.sh; DIR relative to
# the source tree); DIR/wheel-venv is made anew, the wheel is installed there
# first and without an index, so that it must need nothing else, then the
# pinned requirements of the suite (requirements/suite.txt), and the whole
# suite runs (scripts/pytest.sh).  PYTHON is a base interpreter, not one of
# a virtual environment.
set -eu
python="$1"
dir="$2"
shift 2
tree="$(cd "$(dirname "$0")/.." && pwd)"
cd "$tree"

new_venv() {
    rm -rf "$1"
    "$python" -m venv "$1"
    "$1/bin/python" -m pip install -q -r requirements/pip.txt
}

scripts/build-wheel.sh "$python" "$dir"
echo "Creating $dir/wheel-venv with $python"
new_venv "$dir/wheel-venv"
"$dir/wheel-venv/bin/python" -m pip install -q --no-index "$dir"/dist/vantor_pybind-*.whl
"$dir/wheel-venv/bin/python" -m pip install -q -r requirements/suite.txt
exec scripts/pytest.sh "$tree/$dir/wheel-venv/bin/python" tests/python "$@"
