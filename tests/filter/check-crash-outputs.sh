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
# FLAC: ffmpeg decodes the killed file as a prefix of the accepted samples
# that lacks at most the block the encoder still held (4096 frames at the
# default level); STREAMINFO claims no more than what is there; the repaired
# copy passes flac -t (with the MD5 unset) and states every whole frame.
for expect in "$dir"/crash-*.flacexpect; do
    [ -f "$expect" ] || continue
    name=$(basename "$expect" .flacexpect)
    accepted=$(tr -d '\r\n' < "$expect")
    killed="$dir/$name.flac"
    fixed="$dir/$name-repaired.flac"
    decoded="$dir/$name.decoded"
    ffmpeg -v error -y -i "$killed" -f s16le -acodec pcm_s16le "$decoded" 2>/dev/null
    bytes=$(stat -c %s "$decoded" 2>/dev/null || echo 0)
    frames=$((bytes / 4))
    least=$((accepted - 4096))
    check "$name ffmpeg" "$frames frames decoded, at least $least of $accepted" "$(atleast "$frames" "$least")"
    prefix=no
    [ "$bytes" -gt 0 ] && cmp -s -n "$bytes" "$decoded" "$dir/$name.pcm" && prefix=yes
    check "$name ffmpeg" "the decoded samples are the first accepted ones" "$prefix"
    stated=$(metaflac --show-total-samples "$killed" 2>&1)
    fits=no
    [ -n "$stated" ] && [ "$stated" -eq "$stated" ] 2>/dev/null && [ "$stated" -le "$frames" ] && fits=yes
    check "$name STREAMINFO" "states $stated frames, no more than the $frames there" "$fits"
    t=no
    flac -t -s "$fixed" >/dev/null 2>&1 && t=yes
    check "$name repaired flac -t" "passes" "$t"
    check "$name repaired STREAMINFO" "states $frames frames, got $(metaflac --show-total-samples "$fixed" 2>&1)" "$(exactly "$(metaflac --show-total-samples "$fixed" 2>&1)" "$frames")"
    rm -f "$decoded"
done
[ $found = 1 ] || { echo "FAIL no crash-*.expect in $dir"; exit 1; }
exit $status
