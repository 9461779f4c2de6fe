#!/bin/sh
# Makes the source files of the reader tests in the given folder: a WAV file
# of 16-bit stereo PCM, and from it a constant and a variable bit-rate MP3
# stream with no Info/Xing frame of the encoder's own (-t), so the frame in
# the outputs is the writer's. The signal is a tone, then noise, so the
# variable bit-rate stream really varies; -R makes the noise the same at
# every run.
set -eu
dir="$1"
mkdir -p "$dir"
cd "$dir"
sox -R -n -r 44100 -c 2 -b 16 readers-src.wav synth 1.5 sine 440 vol 0.3 : synth 1.5 whitenoise vol 0.6
lame --quiet -t -b 128 readers-src.wav readers-src-cbr.mp3
lame --quiet -t -V 2 readers-src.wav readers-src-vbr.mp3
ls -l readers-src.wav readers-src-cbr.mp3 readers-src-vbr.mp3
