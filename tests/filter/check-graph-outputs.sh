#!/bin/sh
# Reads the files filter_graph_test left in its build folder with audio
# tools of the host system, so the output is judged by a reader we did not
# write. Arguments: the build folder and the MP3 source fixture.
set -u
dir="$1"
fixture="$2"
wav="$dir/graph-output.wav"
mp3="$dir/graph-output.mp3"
status=0

expect() { # name expected actual
    if [ "$2" = "$3" ]; then
        echo "ok   $1 = $3"
    else
        echo "FAIL $1: expected '$2', got '$3'"
        status=1
    fi
}

for f in "$wav" "$mp3"; do
    [ -s "$f" ] || { echo "FAIL missing output $f"; exit 1; }
done

# The WAV file: format and exact length in sample frames.
expect "wav rate" 44100 "$(sox --i -r "$wav")"
expect "wav channels" 2 "$(sox --i -c "$wav")"
expect "wav bits" 16 "$(sox --i -b "$wav")"
expect "wav samples" 44100 "$(sox --i -s "$wav")"
expect "wav seconds" 1.000000 "$(sox --i -D "$wav")"
probe() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 "$2" | head -n 1; }
expect "wav codec" pcm_s16le "$(probe stream=codec_name "$wav")"
expect "wav duration_ts" 44100 "$(probe stream=duration_ts "$wav")"

# The MP3 file: the tag reads back, and the stream is the source's.
tag() { ffprobe -v error -show_entries "format_tags=$1" -of default=nw=1:nk=1 "$mp3"; }
expect "mp3 title" "Fixture Tone" "$(tag title)"
expect "mp3 artist" "Test Band" "$(tag artist)"
expect "mp3 album" "Sample Album" "$(tag album)"
expect "mp3 date" 2021 "$(tag date)"
expect "mp3 track" 7 "$(tag track)"
expect "mp3 genre" Rock "$(tag genre)"
frames() { ffprobe -v error -count_frames -select_streams a:0 \
    -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$1"; }
expect "mp3 frames" "$(frames "$fixture")" "$(frames "$mp3")"
# The header's duration is an estimate from the file size, which counts the
# tag; the sum of the packets' durations is what a player plays.
played() { ffprobe -v error -select_streams a:0 -show_entries packet=duration_time \
    -of csv=p=0 "$1" | awk '{ s += $1 } END { printf "%.6f", s }'; }
expect "mp3 played seconds" "$(played "$fixture")" "$(played "$mp3")"
exit $status
