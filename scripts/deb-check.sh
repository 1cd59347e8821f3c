#!/usr/bin/env bash
# The .deb on a clean Debian. Builds the package from the packager's Release tree (build-release,
# which .ci/run builds just before), runs lintian on it (errors fail), bootstraps a bare root of
# the host's own Debian release from the archive the host's apt uses, and in that root: installs
# the package with apt, which must find every dependency in the archive; runs both programs'
# --version before anything else is installed, so that a missing dependency shows; then installs
# what the headless flow needs and runs it (tests/e2e/headless_demo.py) with the installed
# programs on a sample movie from mkmovie. The saved BMP must hold the movie's frame, and the
# sequence's bitmaps movie pictures.
#
# Needs root (debootstrap, chroot, mounts) and fails when it is not, or when a tool is missing.
# The bootstrapped base is kept as a tarball under /var/cache/tavrin-deb-check, one per release
# and archive, and made anew when it is older than a week; every check unpacks a fresh root from
# it and removes that root at the end, however the check ended.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

cache_dir=${DEB_CHECK_CACHE:-/var/cache/tavrin-deb-check}
cache_days=7
# The frame the headless flow steps the movie to, and the sample movie's size.
frame=25
movie_size=320x240

say() { echo "deb-check: $*"; }
fail() {
  echo "deb-check: $*" >&2
  exit 1
}
# What apt and debootstrap print names the archive by its address; it is shown as <archive>.
redact() { sed -E 's#[[:alpha:]][[:alnum:]+.-]*://[^/[:space:]]+#<archive>#g'; }
# Runs a command with its output in a log, which is shown (its last lines) only when it fails.
logged() { # name, command...
  local log=$logs/$1.log
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "deb-check: failed: $*" | redact >&2
    redact <"$log" | tail -n 40 >&2
    return 1
  fi
}

check_prerequisites() {
  [ "$(id -u)" -eq 0 ] || fail "needs root: it bootstraps a Debian root, mounts /proc, /dev and /sys in it and runs there with chroot"
  local tool
  for tool in debootstrap lintian dpkg-shlibdeps cmake cpack python3 chroot flock mountpoint; do
    command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/install-deps.sh installs it)"
  done
}

# The host's own archive: the URI and keyring of the first enabled "deb" source of the host's
# release, from the one-line lists and the deb822 .sources files alike. Printed as "URI KEYRING",
# with "-" when the source names no keyring file.
host_archive() {
  python3 - "$1" <<'PY'
import glob, re, sys

codename = sys.argv[1]
found = []

def one_line(path):
    for line in open(path):
        line = line.split("#", 1)[0].strip()
        match = re.match(r"deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)", line)
        if match:
            options = dict(o.split("=", 1) for o in (match.group(1) or "").split() if "=" in o)
            found.append((match.group(2), match.group(3), options.get("signed-by", "-")))

def deb822(path):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        for uri in fields.get("uris", "").split():
            for suite in fields.get("suites", "").split():
                found.append((uri, suite, fields.get("signed-by", "-")))

for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        one_line(path)
    except FileNotFoundError:
        pass
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    deb822(path)
for uri, suite, keyring in found:
    if suite == codename:
        # A keyring given inline (an armoured key in the field) is no file debootstrap could use.
        print(uri, keyring if keyring.startswith("/") else "-")
        sys.exit(0)
sys.exit("no enabled deb source of %s in the apt sources" % codename)
PY
}

build_package() {
  if [ ! -f build-release/CMakeCache.txt ]; then
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build build-release -j "$(nproc)" >/dev/null
  rm -f build-release/tavrin_*.deb
  (cd build-release && cpack -G DEB >/dev/null)
  deb=$(echo "$repo"/build-release/tavrin_*.deb)
  [ -f "$deb" ] || fail "cpack made no tavrin_*.deb in build-release"
  say "built $(basename "$deb")"
}

run_lintian() {
  local output status=0
  output=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  say "lintian (status $status):"
  # lintian would rather not run as root, which this script must.
  printf '%s\n' "$output" | grep -v 'running with root privileges' || true
  [ "$status" -eq 0 ] || fail "lintian reports errors in $(basename "$deb")"
}

# The sample movie and the tools that read its frame numbers come from the test build.
build_sample_tools() {
  if [ ! -x build/bin/mkmovie ] || [ ! -x build/bin/framecode ]; then
    [ -f build/CMakeCache.txt ] ||
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON >/dev/null
    cmake --build build -j "$(nproc)" --target mkmovie framecode >/dev/null
  fi
}

make_base() { # tarball
  local work
  work=$(mktemp -d /var/tmp/tavrin-deb-base.XXXXXX)
  # Removed by the EXIT trap as well, should the bootstrap fail.
  base_work=$work
  local include=()
  case $archive in https:*) include=(--include=ca-certificates) ;; esac
  local keyring_option=()
  [ "$keyring" = - ] || keyring_option=(--keyring="$keyring")
  say "bootstrapping a bare $codename root (no cached one)"
  logged debootstrap debootstrap --variant=minbase "${include[@]}" "${keyring_option[@]}" "$codename" "$work/root" "$archive"
  [ -x "$work/root/usr/bin/apt-get" ] || fail "debootstrap made no root with apt in it"
  tar -C "$work/root" -cf - . | gzip -1 >"$1.partial"
  mv "$1.partial" "$1"
  rm -rf --one-file-system "$work"
  base_work=
}

# A cached base of this release and archive, made anew when missing or old. The archive's
# address only enters the name as a digest.
cached_base() {
  mkdir -p "$cache_dir"
  local key
  key=$codename-$(printf %s "$archive" | sha256sum | cut -c1-16)
  base_tarball=$cache_dir/$key.tar.gz
  exec 9>"$cache_dir/$key.lock"
  flock 9
  if [ -f "$base_tarball" ] && [ -n "$(find "$base_tarball" -mtime -"$cache_days")" ]; then
    say "bare $codename root from the cache"
  else
    make_base "$base_tarball"
  fi
}

unmount_root() {
  local mount
  for mount in sys dev proc; do
    if [ -n "${root:-}" ] && mountpoint -q "$root/$mount"; then
      umount -R "$root/$mount" 2>/dev/null || umount -R -l "$root/$mount"
    fi
  done
}

cleanup() {
  unmount_root
  [ -z "${root:-}" ] || rm -rf --one-file-system "$root"
  [ -z "${base_work:-}" ] || rm -rf --one-file-system "$base_work"
  rm -rf "$logs"
}

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The root's apt reads the same sources as the host's, and reads them as the host's does: a dated
# snapshot of the archive has Release files past their Valid-Until, which the host's apt is told
# to accept.
prepare_root() {
  root=$(mktemp -d /var/tmp/tavrin-deb-check.XXXXXX)
  tar -C "$root" -xzf "$base_tarball"
  cp /etc/resolv.conf /etc/hosts "$root/etc/"
  rm -f "$root/etc/apt/sources.list"
  local sources=() file keyring_file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ]; then sources+=("$file"); fi
  done
  [ ${#sources[@]} -gt 0 ] || fail "no apt sources on the host"
  for file in "${sources[@]}"; do cp "$file" "$root$file"; done
  # A keyring that a source names and the bare root lacks comes from the host.
  grep -ohE '(signed-by=|Signed-By:[[:space:]]*)/[^] ]+' "${sources[@]}" |
    sed -E 's/^(signed-by=|Signed-By:[[:space:]]*)//' | sort -u |
    while read -r keyring_file; do
      if [ ! -e "$root$keyring_file" ] && [ -f "$keyring_file" ]; then
        install -D -m 644 "$keyring_file" "$root$keyring_file"
      fi
    done
  local valid date
  eval "$(apt-config shell valid Acquire::Check-Valid-Until date Acquire::Check-Date)"
  {
    [ -z "${valid:-}" ] || echo "Acquire::Check-Valid-Until \"$valid\";"
    [ -z "${date:-}" ] || echo "Acquire::Check-Date \"$date\";"
  } >"$root/etc/apt/apt.conf.d/99deb-check"
  # Services that packages would start stay stopped, as in any chroot.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --rbind /sys "$root/sys"
  mount --make-rslave "$root/sys"
}

install_package() {
  local version
  version=$(dpkg-deb -f "$deb" Version)
  cp "$deb" "$root/tmp/"
  logged apt-update in_root apt-get update
  # Without the recommended packages, so that the declared dependencies are seen to suffice.
  say "apt-get install ./$(basename "$deb")"
  logged apt-install in_root apt-get install -y --no-install-recommends "./tmp/$(basename "$deb")"
  say "$(grep -cE '^Setting up ' "$logs/apt-install.log") packages set up"
  in_root dpkg-query -W -f='${Status}\n' tavrin | grep -q 'install ok installed' || fail "the package did not install"
  # Before anything else comes in: a dependency the package does not declare fails here.
  local program answer line
  for program in tavrin pellox; do
    answer=$(in_root "$program" --version 2>&1) || fail "$program --version failed in the clean root: $answer"
    line=${answer%%$'\n'*}
    say "$program --version: $line"
    [ "$line" = "${program^} $version" ] || fail "$program --version says \"$line\", not \"${program^} $version\""
  done
}

run_headless_flow() {
  say "installing what the headless flow needs"
  logged apt-install-flow in_root apt-get install -y --no-install-recommends \
    xvfb xauth openbox dbus-daemon xdotool x11-utils x11-apps x11-xserver-utils python3
  local work=$root/opt/deb-check
  mkdir -p "$work/e2e" "$work/out" "$work/bin"
  cp tests/e2e/*.py "$work/e2e/"
  # The harness finds the programs in one folder: links to the installed ones, beside framecode,
  # the test build's reader of the sample movie's frame numbers, which no package holds.
  ln -s /usr/bin/tavrin /usr/bin/pellox "$work/bin/"
  cp build/bin/framecode "$work/bin/"
  build/bin/mkmovie --out "$work/sample.mov" --size "$movie_size" --fps 25 --seconds 10 --codec h264 >/dev/null
  say "headless flow with /usr/bin/tavrin and /usr/bin/pellox"
  in_root env TAVRIN_BIN_DIR=/opt/deb-check/bin PYTHONDONTWRITEBYTECODE=1 \
    python3 /opt/deb-check/e2e/headless_demo.py /opt/deb-check/sample.mov /opt/deb-check/out 2>&1 | redact ||
    fail "the headless flow failed"
  check_saved_frames "$work/out"
}

# The number a bitmap's movie picture carries, after checking that the picture is whole.
frame_in() { # bmp
  local rect x y w h
  rect=$(build/bin/framecode locate "$1") || fail "no movie picture in $(basename "$1")"
  read -r x y w h <<<"$rect"
  [ "${w}x${h}" = "$movie_size" ] || fail "the movie picture in $(basename "$1") is ${w}x${h}, not $movie_size"
  build/bin/framecode read "$1" --crop "$x,$y,$w,$h" || fail "no frame number in $(basename "$1")"
}

check_saved_frames() { # out dir
  local single number previous=-1 shot
  single=$(frame_in "$1/single.bmp")
  [ "$single" = "$frame" ] || fail "single.bmp holds frame $single, not $frame"
  say "single.bmp holds frame $single of the movie"
  for shot in "$1"/shot000{1..5}.bmp; do
    [ -f "$shot" ] || fail "the sequence left no $(basename "$shot")"
    number=$(frame_in "$shot")
    [ "$number" -ge "$previous" ] || fail "$(basename "$shot") holds frame $number, before the one before it ($previous)"
    previous=$number
  done
  say "shot0001.bmp to shot0005.bmp hold movie frames, in order (the last $previous)"
}

main() {
  check_prerequisites
  logs=$(mktemp -d /tmp/tavrin-deb-check-logs.XXXXXX)
  trap cleanup EXIT
  # A signal ends the script through exit, so that the root is unmounted and removed then too.
  trap 'exit 130' INT TERM HUP
  local started=$SECONDS
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || fail "/etc/os-release names no release codename"
  read -r archive keyring < <(host_archive "$codename") || true
  [ -n "${archive:-}" ] || fail "the apt sources name no archive of $codename"
  build_package
  run_lintian
  build_sample_tools
  local packaged=$SECONDS
  cached_base
  prepare_root
  install_package
  run_headless_flow
  say "passed in $((SECONDS - started)) s ($((SECONDS - packaged)) s in the clean root)"
}

main "$@"
