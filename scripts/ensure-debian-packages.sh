#!/bin/sh
# Installs the named Debian packages that are not installed yet.
#
# Runs of it side by side (make test beside make dist, or two parts of one
# make) take turns: each holds the lock file below for its whole check,
# `apt-get update` and `apt-get install`, so that one never meets the other's
# apt locks.  apt's own lists lock, which `apt-get update` takes, has no
# timeout to wait on (DPkg::Lock::Timeout covers dpkg's lock alone); the
# timeout stays for an apt that is not this script's (another user of the
# machine, unattended upgrades).
set -eu

lock="${VANTOR_APT_LOCK:-/var/lock/vantor-apt.lock}"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi

missing() {
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$package"
        fi
    done
}

# Nothing to wait for when everything is there (the common case).
[ -z "$(missing "$@")" ] && exit 0

if [ -z "${VANTOR_APT_LOCKED:-}" ]; then
    # flock holds the lock on an open file; the script runs again under it
    # (VANTOR_APT_LOCKED), and what the run before it installed is not
    # installed twice.
    exec $sudo_cmd env VANTOR_APT_LOCKED=1 flock --timeout 1800 "$lock" "$0" "$@"
fi

packages="$(missing "$@")"
[ -z "$packages" ] && exit 0
echo "Installing Debian packages:$packages"
wait_lock="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
apt-get $wait_lock update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -q --no-install-recommends $packages
