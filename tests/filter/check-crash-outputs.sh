#!/bin/sh
# Reads the files filter_crash_test left behind (recordings whose host was
# killed, and their repaired copies) with audio tools of the host system.
# Each crash-NAME.expect holds the frames accepted and the frames the header
# must state at least. Argument: the build folder.
set -u
dir="$1"
status=0
found=0

check() { # name condition-text ok?
    if [ "$3" = yes ]; then
        echo "ok   $1: $2"
    else
        echo "FAIL $1: $2"
        status=1
    fi
}
probe() { ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 "$1" 2>&1 | head -n 1; }
soxs() { sox --i -s "$1" 2>&1; }
atleast() { [ -n "$1" ] && [ "$1" -eq "$1" ] 2>/dev/null && [ "$1" -ge "$2" ] && echo yes || echo no; }
exactly() { [ "$1" = "$2" ] && echo yes || echo no; }

for expect in "$dir"/crash-*.expect; do
    [ -f "$expect" ] || continue
    found=1
    name=$(basename "$expect" .expect)
    set -- $(tr -d '\r' < "$expect")
    frames=$1
    least=$2
    wav="$dir/$name.wav"
    fixed="$dir/$name-repaired.wav"
    p=$(probe "$wav")
    s=$(soxs "$wav")
    check "$name ffprobe" "opens, $p frames >= $least" "$(atleast "$p" "$least")"
    check "$name sox" "opens, $s frames >= $least" "$(atleast "$s" "$least")"
    check "$name repaired ffprobe" "$frames frames, got $(probe "$fixed")" "$(exactly "$(probe "$fixed")" "$frames")"
    check "$name repaired sox" "$frames frames, got $(soxs "$fixed")" "$(exactly "$(soxs "$fixed")" "$frames")"
done
[ $found = 1 ] || { echo "FAIL no crash-*.expect in $dir"; exit 1; }
exit $status
