#!/bin/sh
# Makes the FLAC repair test's files with the flac encoder of the host.
# Argument: the folder of the test program.
#   repair-whole.flac   0.5 s of stereo noise, 16-bit 44.1 kHz: 22050 samples
#                       in frames of 4096 (five whole, one of 1570), MD5 set
#   repair-zeroed.flac  the same with STREAMINFO's sample count and frame
#                       sizes zero (unknown), as a writer leaves them at the open
#   repair-torn.flac    the whole file cut 100 bytes short, inside its last frame
set -eu
dir="$1"
tmp="$dir/repair-source.wav"
sox -R -n -r 44100 -c 2 -b 16 "$tmp" synth 0.5 whitenoise vol 0.5
flac -s -f --blocksize=4096 -o "$dir/repair-whole.flac" "$tmp"
rm -f "$tmp"
/usr/bin/python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
whole = open(d + "/repair-whole.flac", "rb").read()
info = bytearray(whole)
# STREAMINFO's body starts at byte 8: min/max frame size at 12..17, the
# 36-bit sample count in the low nibble of byte 21 and bytes 22..25.
info[12:18] = bytes(6)
info[21] &= 0xF0
info[22:26] = bytes(4)
open(d + "/repair-zeroed.flac", "wb").write(info)
open(d + "/repair-torn.flac", "wb").write(whole[:-100])
PY
metaflac --show-total-samples --show-min-framesize --show-max-framesize "$dir/repair-whole.flac"
