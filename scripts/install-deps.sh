#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavrin and Pellox needs.
# Uses apt-get only (through sudo when not root); nothing is fetched from anywhere else.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev libx11-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # running under X and the end-to-end tests
  xvfb xauth openbox xdotool x11-utils x11-apps x11-xserver-utils imagemagick ffmpeg
  # a second, independent player of the movies the toolbox saves
  mpv
  fonts-liberation fonts-dejavu-core
  # the session bus every end-to-end session has, and the other desktops the harness offers:
  # xfwm4 with its settings daemon and xfconf, mutter (which composites through GL: Mesa's
  # software driver serves Xvfb's GLX), KDE's kwin_x11 with its Breeze frames, i3, weston with
  # Xwayland, two compositing managers
  dbus-x11 xfwm4 xfce4-settings xfconf mutter libgl1-mesa-dri kwin-x11 kwin-style-breeze i3-wm weston xwayland
  xcompmgr picom
  # two monitors side by side: Xorg's dummy driver, whose outputs RandR sets up
  xserver-xorg-core xserver-xorg-video-dummy
  python3 valgrind
  # the install's checks (install_tree) and the .deb with its check in a clean root (deb-check.sh)
  desktop-file-utils appstream man-db groff-base dpkg-dev lintian debootstrap debian-archive-keyring
  # benchmarks
  time
  # fuzzing: clang, its runtime libraries (libFuzzer, ASan, UBSan) and the symbolizer for their
  # stacks; valgrind, above, watches FFmpeg's own code, which the sanitizers do not see
  clang-14 libclang-rt-14-dev llvm-14
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
