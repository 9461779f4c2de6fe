#!/bin/sh
# Reads the file that tools_repair_test repaired (its data followed by a LIST
# chunk) with audio tools of the host system, then deletes it. Argument: the
# build folder.
set -u
wav="$1/repaired-list.wav"
[ -s "$wav" ] || { echo "FAIL missing $wav"; exit 1; }
status=0
expect() { # name expected actual
    if [ "$2" = "$3" ]; then echo "ok   $1 = $3"; else echo "FAIL $1: expected '$2', got '$3'"; status=1; fi
}
probe() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 "$wav" | head -n 1; }
expect "ffprobe title" Title "$(probe format_tags=title)"
expect "ffprobe duration_ts" 2560 "$(probe stream=duration_ts)"
expect "sox samples" 2560 "$(sox --i -s "$wav" 2>&1)"
rm -f "$wav"
exit $status
