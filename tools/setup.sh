#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian packages, as root).
# Extra packages may be named as arguments; a name ending in :i386 brings in
# the 32-bit architecture first.
set -euo pipefail
packages=(g++-multilib cmake googletest libstb-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  for p in "${missing[@]}"; do
    if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
      break
    fi
  done
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
