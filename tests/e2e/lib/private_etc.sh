# Sourced by tests that need files where an administrator puts them, in
# /etc: as root, the test runs again in a mount namespace of its own with a
# private copy of /etc, so nothing of the machine's /etc is changed and
# nothing is left behind. Without root it returns 1 (the caller skips).
# Usage: private_etc "$0" "$@" || skip...
private_etc() {
  if [ "${VARKEL_PRIVATE_ETC:-}" = 1 ]; then
    return 0
  fi
  [ "$(id -u)" = 0 ] || return 1
  exec unshare --mount --propagation private env VARKEL_PRIVATE_ETC=1 bash -c '
    set -e
    copy=$(mktemp -d)
    mount -t tmpfs -o mode=0755 tmpfs "$copy"
    cp -a /etc/. "$copy/"
    mount --bind "$copy" /etc
    exec bash "$@"' private-etc "$@"
}
