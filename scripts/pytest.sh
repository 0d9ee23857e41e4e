#!/bin/sh
# The one pytest command line of every Python test run:
#
#   scripts/pytest.sh PYTHON TESTS [PYTEST_ARG...]
#
# runs the tests TESTS (a folder or file; tests/python for the whole suite)
# with the interpreter PYTHON, from an empty temporary folder, so that
# nothing of the source tree can be imported: the module comes from
# PYTHON's environment.  Any further argument that names an existing file
# or folder (more tests) is taken from where the command was run, as TESTS is.
set -eu
python="$1"
shift
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for argument in "$@"; do
    shift
    case "$argument" in
        -*) ;;
        *) if [ -e "$argument" ]; then argument="$(cd "$(dirname "$argument")" && pwd)/$(basename "$argument")"; fi ;;
    esac
    set -- "$@" "$argument"
done
tests="$1"
shift
cd "$tmp"
# The ten slowest tests close the report: where the time of a run goes.
"$python" -m pytest -p no:cacheprovider --durations=10 "$@" "$tests"
