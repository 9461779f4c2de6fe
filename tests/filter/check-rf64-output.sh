#!/bin/sh
# Reads the RF64 file past 4 GiB that filter_rf64_test left behind with audio
# tools of the host system, then deletes it. Argument: the build folder.
set -u
dir="$1"
wav="$dir/rf64-long.wav"
if [ -f "$dir/rf64-long.skipped" ]; then
    echo "skip: the recording was not made: $(cat "$dir/rf64-long.skipped")"
    rm -f "$dir/rf64-long.skipped"
    exit 0
fi
[ -s "$wav" ] && [ -f "$dir/rf64-long.expect" ] || { echo "FAIL missing $wav"; exit 1; }
frames=$(tr -d "\r" < "$dir/rf64-long.expect")
status=0
expect() { # name expected actual
    if [ "$2" = "$3" ]; then echo "ok   $1 = $3"; else echo "FAIL $1: expected '$2', got '$3'"; status=1; fi
}
probe() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 "$wav" | head -n 1; }
expect "ffprobe container" wav "$(probe format=format_name)"
expect "ffprobe duration_ts" "$frames" "$(probe stream=duration_ts)"
expect "ffprobe duration" "$(awk -v f="$frames" 'BEGIN { printf "%.6f", f / 44100 }')" \
    "$(probe format=duration)"
expect "sox samples" "$frames" "$(sox --i -s "$wav" 2>&1)"
expect "sox rate" 44100 "$(sox --i -r "$wav" 2>&1)"
rm -f "$wav" "$dir/rf64-long.expect"
exit $status
