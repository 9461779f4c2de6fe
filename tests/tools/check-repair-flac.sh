#!/bin/sh
# Reads the FLAC files that tools_repair_test repaired with the host's flac
# decoder and ffmpeg, then deletes them. Argument: the build folder.
#   repaired-zeroed.flac    every frame there, MD5 unset: flac -t passes and warns
#   repaired-torn-cut.flac  the partial last frame cut off: flac -t passes
#   repaired-torn-kept.flac the partial frame left: STREAMINFO counts the whole ones
set -u
dir="$1"
status=0
expect() { # name expected actual
    if [ "$2" = "$3" ]; then echo "ok   $1 = $3"; else echo "FAIL $1: expected '$2', got '$3'"; status=1; fi
}
for f in repaired-zeroed.flac repaired-torn-cut.flac repaired-torn-kept.flac; do
    [ -s "$dir/$f" ] || { echo "FAIL missing $dir/$f"; exit 1; }
done
check_whole() { # file samples
    out=$(flac -t "$dir/$1" 2>&1); code=$?
    expect "flac -t $1 exit" 0 "$code"
    case "$out" in *"cannot check MD5 signature since it was unset"*) echo "ok   flac -t $1: MD5 unset";;
        *) echo "FAIL flac -t $1 says no word of the unset MD5: $out"; status=1;; esac
    expect "metaflac total samples of $1" "$2" "$(metaflac --show-total-samples "$dir/$1")"
    expect "ffprobe duration_ts of $1" "$2" \
        "$(ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 "$dir/$1")"
    # ffmpeg decodes every sample the count states: 4 bytes a stereo sample.
    bytes=$(ffmpeg -v error -i "$dir/$1" -f s16le - | wc -c)
    expect "ffmpeg's decoded bytes of $1" $(($2 * 4)) "$bytes"
}
check_whole repaired-zeroed.flac 22050
check_whole repaired-torn-cut.flac 20480
expect "metaflac total samples of repaired-torn-kept.flac" 20480 \
    "$(metaflac --show-total-samples "$dir/repaired-torn-kept.flac")"
rm -f "$dir/repaired-zeroed.flac" "$dir/repaired-torn-cut.flac" "$dir/repaired-torn-kept.flac"
exit $status
