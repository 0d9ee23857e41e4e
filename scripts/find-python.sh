#!/bin/sh
# Prints the path of a CPython interpreter of the given X.Y version.
# Looks at $PYTHON first (for 3.9, the version the default tasks use),
# then pythonX.Y on PATH, then pyenv's newest X.Y.*, then /usr/bin.
# The path printed is the base installation's interpreter, even when the
# one found belongs to a virtual environment or is pyenv's shim, so that
# new environments are never made from another environment.
# Exits 1 with a message naming what to install when none is found.
set -eu
want="${1:-3.9}"

# Prints the base interpreter behind $1 when $1 is a working CPython $want.
base_interpreter() {
    [ -n "$1" ] && "$1" -c "
import os, sys
if sys.implementation.name != 'cpython' or '%d.%d' % sys.version_info[:2] != '$want':
    sys.exit(1)
base = os.path.join(sys.base_prefix, 'bin', 'python$want')
print(base if os.access(base, os.X_OK) else sys.executable)
" 2>/dev/null
}

if [ -n "${PYTHON:-}" ] && [ "$want" = "3.9" ]; then
    if base_interpreter "$PYTHON"; then exit 0; fi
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
    if base_interpreter "$candidate"; then exit 0; fi
done

echo "error: no CPython $want found. Install it (for example 'pyenv install $want'," >&2
echo "       or Debian's python$want and python$want-dev where available)," >&2
echo "       or point PYTHON at one: make PYTHON=/path/to/python$want ..." >&2
exit 1
