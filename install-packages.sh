#!/usr/bin/env bash
# Installs the packages of packages.txt that are missing (as root on Debian). When every one is
# there, apt is not asked anything.
set -euo pipefail
cd "$(dirname "$0")"
command -v dpkg-query >/dev/null || exit 0
mapfile -t wanted < <(grep -v '^[[:space:]]*$' packages.txt)
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null | sed -n 's/ installed$//p' || true)
missing=()
for package in "${wanted[@]}"; do
  grep -qx "$package" <<<"$installed" || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "Missing packages (install them as root): ${missing[*]}" >&2
  exit 0
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
