#!/bin/sh
# Installs the named Debian packages that are not installed yet.
set -eu
missing=""
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing Debian packages:$missing"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
# apt waits for a lock another apt holds (runs side by side, or another
# user of the machine) rather than failing at once.
wait_lock="-o DPkg::Lock::Timeout=600"
$sudo_cmd apt-get $wait_lock update -q
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get $wait_lock install -y -q --no-install-recommends $missing
