#!/usr/bin/env bash
# Installs every package the build, the tests, the benchmarks and the loopback
# test peers need, from Debian's archive only. Safe to run again: apt-get skips
# what is already installed, and the package lists are refreshed at most once
# an hour.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (it calls apt-get)" >&2
  exit 1
fi

packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config git ccache
  # LLVM's linker: links the test programs two to three times faster
  lld
  # clang: the thread-safety analysis of the lock annotations, and the fuzz
  # targets with clang's libFuzzer runtime
  clang libclang-rt-dev
  # the sanitizers' symbolizer: readable leak and race reports (suppressions
  # match by function and library names, so they need no debug symbols)
  llvm
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # baselines the benchmarks compare against (never linked by the product)
  libspdlog-dev
  # ISA-L's erasure-code kernels: the baseline of the FEC benchmark
  libisal-dev
  # libraries the code links
  libtinyxml-dev rapidjson-dev zlib1g-dev libssl-dev
  # analytics and crash reports: HTTP(S) and FTP, the login keyring, the
  # crash archive; the FTP server and zip of the crash-upload tests; a real
  # keyring daemon for the device id's keyring test
  libcurl4-openssl-dev libsecret-1-dev libzip-dev python3-pyftpdlib zip gnome-keyring
  # X11 and XRandR headers for the screen size (the libraries are opened at
  # run time, so a machine without a display still starts)
  libx11-dev libxrandr-dev
  # cross-check of the session payload cipher in the tests
  openssl
  # independent reference for the FEC repair frames in the QoS layer's tests
  python3-zfec
  # real peers the tests start on loopback
  dante-server microsocks tinyproxy squid python3 python3-ntlm-auth dnsmasq
  # system helpers the tests use
  iproute2 procps
  # a real X display for the screen-size test; xrandr resizes it for the
  # recording's display watcher tests
  xvfb x11-xserver-utils
  # lossy loopback links where the kernel has no netem queue (packet filter
  # drops and a delay line)
  iptables
  # audio engine: codecs, resampler, echo processing, pitch, devices and
  # system volume
  libopus-dev libswresample-dev libavutil-dev libopencore-amrwb-dev
  libwebrtc-audio-processing-dev libsoundtouch-dev portaudio19-dev
  libpulse-dev libasound2-dev libjack-jackd2-dev
  # audio tests: independent decoders and encoders, real sound servers that
  # the tests start, speech and signal tools
  opus-tools libvo-amrwbenc-dev ffmpeg jackd2 pulseaudio espeak-ng sox
  # video engine: codecs, conversion, capture, muxing
  libavcodec-dev libavformat-dev libavdevice-dev libavfilter-dev
  libswscale-dev libx264-dev libopenh264-dev libyuv-dev x264
  # user interface and render views (Qt 6 Widgets with OpenGL; Mesa's
  # software renderer under Xvfb)
  qt6-base-dev libqt6opengl6-dev libqt6openglwidgets6 libgl-dev libegl-dev
  libopengl-dev libgl1-mesa-dri
  # the named images drawn as SVG files, sharp at any scale
  qt6-svg-dev
  # the string tables: Qt Linguist files compiled by lrelease at build time
  qt6-l10n-tools
  # Qt's own tables, so its file, colour and font dialogs speak the
  # program's language
  qt6-translations-l10n
  # screen grab, changed areas, cursor, input injection, screen saver
  libxext-dev libxfixes-dev libxdamage-dev libxtst-dev libxss-dev
  # remote framebuffer: JPEG for Tight; independent peers for the tests
  libjpeg62-turbo-dev libvncserver-dev x11vnc x11-apps xdotool
  # whiteboard and file services of the loopback meeting service, and the
  # tools their tests read results with
  libxml2-dev libxml2-utils poppler-utils imagemagick
  # the meeting road's windows test finds and grabs the windows it opened
  x11-utils
  # real windows in tests and screenshots: a window manager on the test's
  # Xvfb, fixed fonts (Latin and Chinese) so pixels do not move between
  # machines, and lrelease for the string tables
  openbox fonts-dejavu-core fonts-noto-cjk qt6-l10n-tools
  # the desktop entry and the link scheme: validated and registered in the
  # tests of the installed tree
  desktop-file-utils xdg-utils
  # the package command: CPack reads the program's shared libraries with
  # file(1) to name the Debian packages it depends on
  file
)

# A warm machine has everything already: one dpkg-query call answers for the
# whole list (asking per package took most of a minute), and the package
# lists are refreshed only when something is to be installed.
declare -A state=()
while read -r name status; do
  state[$name]=$status
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  # Names dpkg does not know at all are not printed: missing too.
  [ "${state[$p]:-}" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps.sh: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "install-deps.sh: installing ${#missing[@]} of ${#packages[@]} packages: ${missing[*]}"

stamp=/var/lib/apt/periodic/zorvex-update-stamp
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +60 2>/dev/null)" ]; then
  apt-get update -q
  mkdir -p "$(dirname "$stamp")" && touch "$stamp"
fi

if [ ${#missing[@]} -gt 0 ]; then
  # Services pulled in (squid, tinyproxy, dnsmasq, danted) must not start on
  # their own: the tests start private instances on loopback ports. A
  # policy-rc.d the machine already has is its owner's and stays as it is
  # (it decides then); ours goes again on every way out, failures included.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
    ours=$(mktemp /usr/sbin/.policy-rc.d.XXXXXX)
    # "-ef": the very file linked below, not one someone else put there.
    trap '[ "$policy" -ef "$ours" ] && rm -f "$policy"; rm -f "$ours"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    printf '#!/bin/sh\nexit 101\n' > "$ours"
    chmod 755 "$ours"
    # Only if still absent: never over a file that appeared meanwhile.
    ln "$ours" "$policy" 2>/dev/null || echo "install-deps.sh: $policy appeared meanwhile; left as it is" >&2
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
