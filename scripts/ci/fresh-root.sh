#!/usr/bin/env bash
# Runs COMMAND in a fresh minimal Debian 12 root, as a new machine's root
# user would: the checkout's committed HEAD cloned to /root/libpelu (0700),
# nothing installed but what debootstrap brings and git, apt reading the same
# package source as this machine. Everything it mounts lives in a mount
# namespace of its own and is unmounted, and the root removed, on any exit.
#
# Usage: scripts/ci/fresh-root.sh [--keep] COMMAND [ARGUMENT...]
#   --keep   leave the root in place (its path is printed) for a look inside
# Environment: PELU_CI_CACHE, where the base root's tarball is kept between
# runs (default /var/cache/pelu-ci); a missing tarball is made anew.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}
keep=0
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --keep) keep=1; shift ;;
esac
[ $# -gt 0 ] || { usage >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-root.sh: run as root (it mounts and chroots)" >&2; exit 2; }

# Private mounts: they vanish with the namespace even if this script is
# killed outright, and none of them reaches the machine's own mount table.
if [ -z "${PELU_FRESH_ROOT_NS:-}" ]; then
  PELU_FRESH_ROOT_NS=1 exec unshare --mount --propagation private -- "$0" \
    "$([ "$keep" = 1 ] && echo --keep || echo --)" "$@"
fi
[ "${1:-}" = -- ] && shift

checkout=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
cache=${PELU_CI_CACHE:-/var/cache/pelu-ci}
base=$cache/bookworm-minbase.tar
sources=/etc/apt/sources.list.d/debian.sources

stage_start=$SECONDS
stage_time() { # what
  echo "fresh-root: $1 in $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

make_base() {
  command -v debootstrap >/dev/null ||
    { echo "fresh-root.sh: debootstrap is missing (apt-get install debootstrap)" >&2; exit 2; }
  local mirror=
  [ -f "$sources" ] && mirror=$(sed -n 's/^URIs: *//p' "$sources" | head -n 1)
  mkdir -p "$cache"
  local scratch
  scratch=$(mktemp -d /var/tmp/pelu-base.XXXXXX)
  echo "fresh-root: debootstrap --variant=minbase bookworm ${mirror:-(default mirror)}"
  if ! debootstrap --variant=minbase --include=git bookworm "$scratch" \
    ${mirror:+"$mirror"} >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$scratch"
    echo "fresh-root.sh: debootstrap failed (log: $cache/debootstrap.log)" >&2
    exit 2
  fi
  # Written beside, then renamed: a run stopped half-way leaves no torn cache.
  tar -C "$scratch" -cf "$base.partial" . && mv "$base.partial" "$base"
  rm -rf "$scratch"
  stage_time "base root made"
}

root=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$root" ] || exit "$status"
  # Daemons that a test left behind would keep the mounts busy.
  local pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "${pid#/proc/}" 2>/dev/null
  done
  umount -R "$root/dev" "$root/sys" "$root/proc" 2>/dev/null || umount -R -l "$root/dev" "$root/sys" "$root/proc" 2>/dev/null || true
  if [ "$keep" = 1 ]; then
    echo "fresh-root: kept $root"
  elif ! findmnt -rn -o TARGET | grep -q "^$root/"; then
    rm -rf "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

[ -s "$base" ] || make_base
root=$(mktemp -d /var/tmp/pelu-fresh-root.XXXXXX)
tar -C "$root" -xf "$base"
# The root's / as on any machine (the unpacked "." keeps mktemp's 0700):
# users such as lp must pass through it.
chmod 0755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
[ -f "$root/etc/hosts" ] || cp /etc/hosts "$root/etc/hosts"
if [ -f "$sources" ]; then
  cp "$sources" "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
mount --bind /proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
chmod 0700 "$root/root"
git clone -q "$checkout" "$root/root/libpelu"
stage_time "root unpacked, checkout cloned"

# In the background, so that a signal runs the clean-up at once rather than
# after the command.
chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/libpelu && exec "$@"' fresh-root "$@" </dev/null &
status=0
wait $! || status=$?
exit "$status"
