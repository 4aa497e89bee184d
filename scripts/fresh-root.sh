# Sourced by scripts/package-test and scripts/newcomer-test: a fresh Debian 12
# root. The bare root is made once by mmdebstrap and kept as a tarball in
# $VARKEL_CACHE (default ~/.cache/varkel), outside the checkout, with the
# Debian packages that the roots download, so a later run downloads only what
# changed. A root reaches the archives and the npm registry the way this
# machine does: its apt sources and Acquire settings, its npm configuration and
# its CA certificates (a proxy's among them) go in. Needs root.

cache=${VARKEL_CACHE:-$HOME/.cache/varkel}

# This machine's Debian sources, for mmdebstrap (none: mmdebstrap's default).
host_sources() {
  local file
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -s "$file" ] && { echo "$file"; return; }
  done
  return 0
}

# fresh_root DIR NAME MMDEBSTRAP_OPTION...: lays a fresh root in DIR, from the
# cached tarball NAME, made with these options when there is none (or it was
# made with others). Package lists are kept, so the root installs without an
# update.
fresh_root() {
  local dir=$1 name=$2
  shift 2
  local base=$cache/debian12-$name.tar options="$* $(host_sources)"
  mkdir -p "$cache/archives"
  if [ ! -f "$base" ] || [ "$(cat "$base.options" 2>/dev/null)" != "$options" ]; then
    # shellcheck disable=SC2046 # no sources file: no argument
    mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists "$@" bookworm "$cache/part.tar" \
      $(host_sources)
    mv "$cache/part.tar" "$base"
    echo "$options" >"$base.options"
  fi
  mkdir -p "$dir"
  tar -xf "$base" -C "$dir"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  local file
  for file in /etc/apt/apt.conf.d/*; do
    grep -qs '^Acquire' "$file" && cp "$file" "$dir/etc/apt/apt.conf.d/"
  done
  for file in /etc/npmrc /usr/etc/npmrc /usr/local/etc/npmrc; do
    [ -f "$file" ] && install -D -m 644 "$file" "$dir$file"
  done
  if [ -d "$dir/usr/local/share/ca-certificates" ]; then
    # One certificate a file, as update-ca-certificates takes them.
    awk -v out="$dir/usr/local/share/ca-certificates/this-machine" '
      /BEGIN CERTIFICATE/ { n++; file = sprintf("%s-%03d.crt", out, n) }
      file { print > file }
      /END CERTIFICATE/ { close(file); file = "" }' /etc/ssl/certs/ca-certificates.crt
    chroot "$dir" update-ca-certificates >/dev/null 2>&1
  fi
}

# in_root DIR [HOST_FOLDER:FOLDER]... -- COMMAND...: runs COMMAND in the root,
# in mount and PID namespaces of its own (what it leaves running ends with it),
# the downloaded packages' cache and the given folders bound in. The root
# becomes the namespace's own (pivot_root rather than chroot), so that its
# programs may make namespaces of their own, as browsers' sandboxes do.
in_root() {
  local dir=$1
  shift
  local binds=("$cache/archives:/var/cache/apt/archives")
  while [ "$1" != -- ]; do
    binds+=("$1")
    shift
  done
  shift
  unshare --mount --pid --fork --propagation private bash -c '
    set -e
    root=$1
    shift
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    while [ "$1" != -- ]; do
      mkdir -p "$root/${1#*:}"
      mount --bind "${1%%:*}" "$root/${1#*:}"
      shift
    done
    shift
    mkdir "$root/.host"
    cd "$root"
    pivot_root . .host
    cd /
    umount -l /.host
    rmdir /.host
    exec "$@"
  ' - "$dir" "${binds[@]}" -- "$@"
}
