#!/usr/bin/env bash
# One command from a fresh clone to two recordings made through the filter:
# installs what is missing, builds the filter and the recorder, registers
# the filter in a private Wine prefix, records a generated tone into a WAV
# file and an MP3 made from it into a tagged MP3 file, and shows what
# independent readers (sox, ffprobe, mpg123) make of the results.
# Usage: scripts/demo.sh [--no-x86_64]     Output: demo-out/ (git-ignored)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/demo-out"
archs=(i686 x86_64)
[ "${1:-}" = "--no-x86_64" ] && archs=(i686)

step() { printf '\n== %s\n' "$*"; }
# Wine's audio drivers complain about the missing sound card on every start.
quiet_wine() { "$@" 2> >(grep -v -e '^ALSA lib' -e '^$' >&2); }

step "dependencies"
bash "$root/scripts/install-deps.sh"

for arch in "${archs[@]}"; do
  step "build, $arch"
  build="$root/build/$arch"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target NorvAudioWriter norvrecord >/dev/null
  echo "built $build/tools/recorder/norvrecord.exe and NorvAudioWriter.ax"
done
tool="$root/build/i686/tools/recorder/norvrecord.exe"
ax="$root/build/i686/src/dsfilters/norvaudiowriter/NorvAudioWriter.ax"

step "Wine prefix build/demo-prefix and registration"
export WINEPREFIX="$root/build/demo-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/.initialised" ]; then
  wineboot -i >/dev/null 2>&1
  touch "$WINEPREFIX/.initialised"
fi
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
# The 32-bit filter registers with the 32-bit regsvr32.
quiet_wine wine "C:\\windows\\syswow64\\regsvr32.exe" /s "$(winepath -w "$ax")"
echo "registered $(winepath -w "$ax")"

step "sources"
mkdir -p "$out"
rm -f "$out"/*.wav "$out"/*.mp3
sox -n -r 44100 -c 2 -b 16 "$out/tone-source.wav" synth 3 sine 440 sine 660 gain -6
lame --quiet -b 128 "$out/tone-source.wav" "$out/tone-source.mp3"
echo "made $out/tone-source.wav (sox) and $out/tone-source.mp3 (lame)"

cd "$out"
step "recording the tone into WAV"
quiet_wine wine "$tool" tone-source.wav tone-recorded.wav

step "recording the MP3 with a full set of tags"
quiet_wine wine "$tool" tone-source.mp3 tone-tagged.mp3 --format mp3 \
  --title "Demo Tone" --artist "Norv Demo" --album "Built Today" --year 2026 \
  --comment "recorded through the filter" --track 3 --genre Ambient

step "what sox says of tone-recorded.wav"
sox --i tone-recorded.wav
if cmp -s <(sox tone-source.wav -t raw -) <(sox tone-recorded.wav -t raw -); then
  echo "samples: identical to tone-source.wav"
else
  echo "samples: DIFFER from tone-source.wav"
fi

step "what ffprobe says of tone-tagged.mp3"
ffprobe -hide_banner -show_entries format=duration,size:format_tags:stream=codec_name,sample_rate,channels,bit_rate \
  -of default=noprint_wrappers=1 tone-tagged.mp3 2>/dev/null

step "what mpg123 says of tone-tagged.mp3"
mpg123 -t -v tone-tagged.mp3 2>&1 | grep -E '^MPEG [0-9]|Title|Artist|Album|Year|Genre|Comment' || true

step "files"
ls -l "$out"
