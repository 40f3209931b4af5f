#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing. A name may
# carry an architecture (wine32:i386); a foreign one is added to dpkg first.
#
# Another apt may be running, as on a freshly booted cloud machine: this waits
# for it (up to ten minutes) instead of failing. apt-get waits for dpkg's locks
# itself when given DPkg::Lock::Timeout, but takes the package lists' lock and
# the download cache's at once or fails; those failures are retried.
set -euo pipefail

# Installed, not merely known to dpkg (removed with its configuration kept);
# a name without an architecture may match several, one installed is enough.
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null) || return 1
  grep -qx "install ok installed" <<<"$status"
}

need=()
for pkg in "$@"; do
  installed "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

known_arches=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for pkg in "${need[@]}"; do
  arch=${pkg##*:}
  if [ "$arch" != "$pkg" ] && [[ "$known_arches" != *" $arch "* ]]; then
    $sudo dpkg --add-architecture "$arch"
    known_arches+="$arch "
  fi
done

wait_seconds=600
apt_get() {
  local log deadline=$((SECONDS + wait_seconds))
  log=$(mktemp)
  # The messages are matched below, so they must not be translated.
  until $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
      apt-get -q -o DPkg::Lock::Timeout="$wait_seconds" "$@" 2>&1 | tee "$log"; do
    if ! grep -q "Could not get lock" "$log" || [ $SECONDS -ge $deadline ]; then
      rm -f "$log"
      return 1
    fi
    echo "ensure-packages: another package manager holds a lock; trying again in 10 s" >&2
    sleep 10
  done
  rm -f "$log"
}

apt_get update
apt_get install -y --no-install-recommends "${need[@]}"
