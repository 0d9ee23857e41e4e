#!/bin/sh
# A Debian root for the CPythons and architectures this machine lacks, and
# commands run inside it:
#
#   scripts/debian-root.sh ARCH [COMMAND ARG...]
#
# ARCH is a Debian architecture (amd64, arm64).  The root is made once, with
# debootstrap, in build/debian/$SUITE-$ARCH ($SUITE: DEBIAN_SUITE, testing
# by default), with the Debian packages of DEBIAN_ROOT_PACKAGES (or, when
# that is empty, those scripts/interpreters.py names for SUITE-ARCH); the stamp file .made in it
# records what it was made with, and a root whose stamp differs is made
# anew.  A foreign architecture runs under qemu-user-static through
# binfmt_misc, both set up here when missing, and the CPU model of QEMU_CPU
# (arm64: neoverse-n1 unless set).  Needs root.
#
# COMMAND runs inside the root (chroot) as root, with /proc, /dev and the
# source tree mounted at the same path as outside, so that paths printed
# inside name the same files, and the environment as it is but for PATH.
# The mounts are made in a mount namespace of their own (unshare), which
# ends with the command: nothing stays mounted when the command fails or is
# killed.
set -eu

arch="${1:?usage: scripts/debian-root.sh ARCH [COMMAND ARG...]}"
shift
suite="${DEBIAN_SUITE:-testing}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
source_tree="$(cd "$(dirname "$0")/.." && pwd)"
root="$(python3 "$source_tree/scripts/interpreters.py" root "$suite" "$arch")"

# The interpreters that scripts/interpreters.py places in this root, and g++
# where make test builds the module inside it.
default_packages="$(python3 "$source_tree/scripts/interpreters.py" packages "$suite" "$arch")"
packages="${DEBIAN_ROOT_PACKAGES:-$default_packages}"
stamp="suite=$suite mirror=$mirror packages=$packages"

if [ "$(id -u)" -ne 0 ]; then
    echo "error: scripts/debian-root.sh needs root (debootstrap, chroot, mounts)" >&2
    exit 1
fi

host_arch="$(dpkg --print-architecture)"
host_packages="debootstrap"
if [ "$arch" != "$host_arch" ]; then
    host_packages="$host_packages qemu-user-static binfmt-support"
fi
# shellcheck disable=SC2086
"$source_tree/scripts/ensure-debian-packages.sh" $host_packages

if [ "$arch" != "$host_arch" ]; then
    # The kernel runs the root's binaries through qemu: binfmt_misc mounted,
    # and the qemu entry of the architecture enabled.
    # Roots made side by side may race for both: the other's success is as good.
    if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null ||
            [ -e /proc/sys/fs/binfmt_misc/register ]
    fi
    qemu_arch="$(case "$arch" in arm64) echo aarch64 ;; armhf) echo arm ;; ppc64el) echo ppc64le ;; *) echo "$arch" ;; esac)"
    if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$qemu_arch" ]; then
        update-binfmts --enable "qemu-$qemu_arch" || [ -e "/proc/sys/fs/binfmt_misc/qemu-$qemu_arch" ]
    fi
    # qemu emulates the CPU model QEMU_CPU names; its default, "max", has
    # every optional feature and runs much slower than a plain model, here
    # the Neoverse N1 of the first Graviton and Ampere servers.
    if [ "$arch" = arm64 ]; then
        export QEMU_CPU="${QEMU_CPU:-neoverse-n1}"
    fi
fi

# Runs that need the same root side by side (make test's parts, make dist's
# builds) take turns: the first makes it while the others wait on its lock
# file, then find it made.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
if [ "$(cat "$root/.made" 2>/dev/null)" != "$stamp" ]; then
    echo "Making the Debian root $root ($suite, $arch: $packages)"
    started="$(date +%s)"
    # debootstrap's own list of a minimal system (kept when only the
    # packages change); the rest through apt, which resolves dependencies
    # (and their alternatives) fully.
    if [ "$(cat "$root/.base" 2>/dev/null)" != "suite=$suite mirror=$mirror" ]; then
        rm -rf "$root"
        debootstrap --variant=minbase --arch="$arch" "$suite" "$root" "$mirror" >"$root.log" 2>&1 || {
            echo "error: debootstrap failed; the last lines of $root.log:" >&2
            tail -n 20 "$root.log" >&2
            exit 1
        }
        # The mirror may serve a suite whose Release file's validity has run
        # out (a snapshot, or a machine whose clock is ahead): the signature
        # is still checked, its date is not.
        echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90valid-until"
        echo "suite=$suite mirror=$mirror" >"$root/.base"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # shellcheck disable=SC2086
    unshare --mount --propagation private sh -eu -c '
        mount -t proc proc "$1/proc"
        mount --rbind /dev "$1/dev"
        root="$1"; shift
        chroot "$root" sh -eu -c "
            export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
            apt-get update -q
            apt-get install -y -q --no-install-recommends $*
            apt-get clean
        "
    ' sh "$root" $packages >>"$root.log" 2>&1 || {
        echo "error: installing $packages into $root failed; the last lines of $root.log:" >&2
        tail -n 20 "$root.log" >&2
        exit 1
    }
    echo "$stamp" >"$root/.made"
    echo "Debian root $root made in $(($(date +%s) - started)) s"
fi
exec 9>&-

[ $# -eq 0 ] && exit 0

# The source tree at its own path inside the root; the command starts there.
# Proxies and the like pass through the environment as they are; the PATH is
# the root's.
exec unshare --mount --propagation private sh -eu -c '
    root="$1"; tree="$2"; shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root$tree"
    mount --bind "$tree" "$root$tree"
    # The name servers and certificate authorities of the host (those the package
    # index is reached through), and the pip cache, which serves every root.
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
        mkdir -p "$root/etc/ssl/certs"
        cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
    fi
    mkdir -p "$HOME/.cache/pip" "$root/root/.cache/pip"
    mount --bind "$HOME/.cache/pip" "$root/root/.cache/pip"
    cd "$root$tree"
    exec env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        chroot "$root" sh -c "cd \"\$0\" && exec \"\$@\"" "$tree" "$@"
' sh "$root" "$source_tree" "$@"
