#!/bin/sh
# Reads the files that filter_switch_test left in DIR/switch-out with audio
# tools of the host system: for each case, its .list names the files and the
# sample frames each must hold, and its .stream is the joined data they must
# decode to, byte for byte. Argument: the test program's build folder.
set -u
out="$1/switch-out"
status=0
cases=0

fail() {
    echo "FAIL $1"
    status=1
}

for list in "$out"/*.list; do
    [ -f "$list" ] || continue
    cases=$((cases + 1))
    name=$(basename "$list" .list)
    files=""
    while read -r file frames; do
        path="$out/$file"
        files="$files $path"
        # An empty data chunk has no stream duration for ffprobe.
        probed=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts \
            -of default=nw=1:nk=1 "$path" 2>&1)
        if [ "$frames" = 0 ] && [ "$probed" = "N/A" ]; then probed=0; fi
        [ "$probed" = "$frames" ] || fail "$file: ffprobe reads '$probed' frames, expected $frames"
        soxed=$(sox --i -s "$path" 2>&1)
        [ "$soxed" = "$frames" ] || fail "$file: sox reads '$soxed' frames, expected $frames"
    done <"$list"
    # sox decodes the files one after the other into one raw stream.
    # shellcheck disable=SC2086
    if sox $files -t raw "$out/$name.joined" 2>"$out/$name.sox-err"; then
        cmp -s "$out/$name.joined" "$out/$name.stream" ||
            fail "$name: the files decode to other bytes than the stream"
    else
        fail "$name: sox cannot join the files: $(cat "$out/$name.sox-err")"
    fi
    [ $status -ne 0 ] || echo "ok   $name:$(echo "$files" | sed "s|$out/||g")"
done
[ $cases -gt 0 ] || fail "no case lists in $out"
exit $status
