#!/bin/sh
# Prints the path of a CPython interpreter of the given X.Y version.
# Looks at $PYTHON first (when the version is the one the build needs),
# then pythonX.Y on PATH, then pyenv's newest X.Y.*, then /usr/bin.
# Exits 1 with a message naming what to install when none is found.
set -eu
want="${1:-3.9}"

is_wanted() {
    [ -n "$1" ] && "$1" -c "import sys; sys.exit(sys.version_info[:2] != tuple(map(int, '$want'.split('.'))))" >/dev/null 2>&1
}

if [ -n "${PYTHON:-}" ] && [ "$want" = "3.9" ]; then
    if is_wanted "$PYTHON"; then echo "$PYTHON"; exit 0; fi
    echo "error: PYTHON=$PYTHON is not a working CPython $want interpreter" >&2
    exit 1
fi

candidates=""
if command -v "python$want" >/dev/null 2>&1; then
    candidates="$(command -v "python$want")"
fi
pyenv_root="${PYENV_ROOT:-$HOME/.pyenv}"
if command -v pyenv >/dev/null 2>&1; then
    pyenv_root="$(pyenv root)"
fi
for dir in $(ls -d "$pyenv_root/versions/$want".* 2>/dev/null | sort -V -r); do
    candidates="$candidates $dir/bin/python$want"
done
candidates="$candidates /usr/bin/python$want /usr/local/bin/python$want"

for candidate in $candidates; do
    if is_wanted "$candidate"; then
        echo "$candidate"
        exit 0
    fi
done

echo "error: no CPython $want found. Install it (for example 'pyenv install $want'," >&2
echo "       or Debian's python$want and python$want-dev where available)," >&2
echo "       or point PYTHON at one: make PYTHON=/path/to/python$want ..." >&2
exit 1
