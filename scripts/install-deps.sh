#!/usr/bin/env bash
# Installs what the cross build and the Wine-hosted tests need on Debian 12.
# Idempotent: packages that are already present are skipped.
set -euo pipefail

packages=(
  cmake make
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine32:i386 wine64
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  googletest
  sox ffmpeg lame mpg123 mediainfo python3-mutagen
  libimage-exiftool-perl eyed3 id3v2 mp3val
  python3-fusepy fuse3
  pulseaudio pulseaudio-utils
  wine64-tools libwine-dev mono-mcs clang-format
  gcc libsndfile1-dev python3-soundfile python3-numpy
  flac espeak-ng fluidsynth fluid-soundfont-gm
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
