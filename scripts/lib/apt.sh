# Shared by the set-up scripts: apt_install PACKAGE... installs what is missing, as root, with
# one apt-get update; it changes nothing when every package is there. Sourced, not run.

apt_missing() {  # apt_missing PACKAGE...: prints those not installed
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

# APT_UPDATED=1 once this process (or a caller) has read the lists: a second update is skipped.
apt_install() {
  local missing
  mapfile -t missing < <(apt_missing "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}; run this script as root (or with sudo)" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "${APT_UPDATED:-0}" != 1 ]; then
    apt-get update -q >/dev/null
    export APT_UPDATED=1
  fi
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}
