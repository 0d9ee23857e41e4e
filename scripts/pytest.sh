#!/bin/sh
# The one pytest command line of every Python test run:
#
#   scripts/pytest.sh PYTHON TESTS [PYTEST_ARG...]
#
# runs the tests TESTS (a folder or file; tests/python for the whole suite)
# with the interpreter PYTHON, from an empty temporary folder, so that
# nothing of the source tree can be imported: the module comes from
# PYTHON's environment.
set -eu
python="$1"
tests="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
shift 2
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
"$python" -m pytest -p no:cacheprovider "$@" "$tests"
