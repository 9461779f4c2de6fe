#!/bin/sh
# Makes the recorder test's sources with host tools. Argument: the folder of
# the test program. vbr-no-xing.mp3: 2 s of noise, then 3 s of a quiet tone,
# as a VBR stream without a Xing frame (lame -t); its loud first frames make
# the runtime's splitter estimate the length short.
set -eu
dir="$1"
tmp="$dir/vbr-source.wav"
sox -R -n -r 44100 -c 2 -b 16 "$tmp" synth 2 whitenoise vol 0.5 : synth 3 sine 440 vol 0.01
lame --quiet -t -V 2 "$tmp" "$dir/vbr-no-xing.mp3"
rm -f "$tmp"
frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 \
    "$dir/vbr-no-xing.mp3")
echo "vbr-no-xing.mp3: $frames frames"
