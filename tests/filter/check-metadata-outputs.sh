#!/bin/sh
# Reads the files filter_metadata_test left in its build folder with readers
# no one here wrote (mutagen, exiftool, mediainfo, ffprobe, eyeD3, id3v2,
# mp3val, sox). Argument: the build folder.
set -u
dir="$1"
py=/usr/bin/python3
status=0

expect() { # name expected actual
    if [ "$2" = "$3" ]; then
        echo "ok   $1 = $3"
    else
        echo "FAIL $1: expected '$2', got '$3'"
        status=1
    fi
}

for f in unicode.wav unicode-rf64.wav date.mp3 empty.mp3 mpeg25-8k.mp3 mpeg25-16k.mp3; do
    [ -s "$dir/meta-output-$f" ] || { echo "FAIL missing output meta-output-$f"; exit 1; }
done

# One ID3 frame's text as mutagen reads it (WAV: the id3 chunk; MP3: the tag).
frame() { # file frame
    "$py" -c '
import sys, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
v = t.getall(sys.argv[2]) if t is not None else []
print(v[0] if v else "(none)")' "$1" "$2"
}
exif() { exiftool -s3 "-$2" "$1"; }

# WAV and RF64: every character of every comment, from the id3 chunk; the
# INFO list beside it holds only what the code page carries exactly.
title="Пісня — 春の歌"
for f in unicode.wav unicode-rf64.wav; do
    p="$dir/meta-output-$f"
    expect "$f mutagen TIT2" "$title" "$(frame "$p" TIT2)"
    expect "$f mutagen TPE1" "Trio" "$(frame "$p" TPE1)"
    expect "$f mutagen TALB" "東京" "$(frame "$p" TALB)"
    expect "$f mutagen TDRC" "2024" "$(frame "$p" TDRC)"
    expect "$f mutagen TCON" "Jazz" "$(frame "$p" TCON)"
    expect "$f mutagen COMM" "Été Б" "$(frame "$p" COMM)"
    expect "$f exiftool Title" "$title" "$(exif "$p" Title)"
    expect "$f exiftool Album" "東京" "$(exif "$p" Album)"
    expect "$f exiftool Comment" "Été Б" "$(exif "$p" Comment)"
    expect "$f mediainfo title" "$title" "$(mediainfo --Inform='General;%Track%' "$p")"
    expect "$f mediainfo album" "東京" "$(mediainfo --Inform='General;%Album%' "$p")"
    expect "$f ffprobe artist" "Trio" \
        "$(ffprobe -v error -show_entries format_tags=artist -of default=nw=1:nk=1 "$p")"
    expect "$f ffprobe tags without '?'" 0 \
        "$(ffprobe -v error -show_entries format_tags -of default=nw=1 "$p" | grep -c '?')"
    expect "$f sox samples" 44100 "$(sox --i -s "$p")"
done

# MP3: a date split over TYER, TDAT and TIME reads back whole; an unpaired
# surrogate arrives as U+FFFD and the rest of the tag is intact.
p="$dir/meta-output-date.mp3"
expect "date.mp3 mutagen TDRC" "2024-05-01 13:45:00" "$(frame "$p" TDRC)"
expect "date.mp3 mutagen TPE1" "a�b" "$(frame "$p" TPE1)"
expect "date.mp3 mutagen TIT2" "Пісня" "$(frame "$p" TIT2)"
expect "date.mp3 ffprobe date" "2024-05-01 13:45" \
    "$(ffprobe -v error -show_entries format_tags=date -of default=nw=1:nk=1 "$p")"
expect "date.mp3 ffprobe title" "Пісня" \
    "$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$p")"
# eyeD3 takes the year of a version 2.3 tag from TYER alone.
expect "date.mp3 eyeD3 recording date" "recording date: 2024" \
    "$(eyeD3 --no-color "$p" 2>/dev/null | grep -o 'recording date: .*')"

# MP3 without comments: still a valid ID3v2.3 tag with one frame.
p="$dir/meta-output-empty.mp3"
expect "empty.mp3 id3v2 frames" "TSSE (Software/Hardware and settings used for encoding): KA Audio Writer" \
    "$(id3v2 -l "$p" | grep -v -e '^id3v2 tag info' -e 'No ID3v1 tag')"
expect "empty.mp3 mutagen version" "2.3" \
    "$("$py" -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); print("%d.%d" % t.version[:2])' "$p")"
expect "empty.mp3 mutagen TSSE" "KA Audio Writer" "$(frame "$p" TSSE)"

# MPEG-2.5 at 8 and 16 kbit/s: the Info frame keeps the stream's bit rate
# (the short form), so readers that estimate from the first header agree
# with the frame count: 250 frames of 576 samples at 8000 Hz are 18 s, 200
# at 11025 Hz 10.45 s.
length() { "$py" -c 'import sys, mutagen; print("%.2f" % mutagen.File(sys.argv[1]).info.length)' "$1"; }
p="$dir/meta-output-mpeg25-8k.mp3"
expect "8k mutagen length" "18.00" "$(length "$p")"
expect "8k exiftool bit rate" "8 kbps" "$(exif "$p" AudioBitrate)"
expect "8k exiftool duration" "18.0" "$(exif "$p" Duration | cut -c1-4)"
expect "8k eyeD3 time" "Time: 00:18" "$(eyeD3 --no-color "$p" 2>/dev/null | grep -o 'Time: [0-9:]*')"
p="$dir/meta-output-mpeg25-16k.mp3"
expect "16k mutagen length" "10.45" "$(length "$p")"
expect "16k exiftool bit rate" "16 kbps" "$(exif "$p" AudioBitrate)"
expect "16k exiftool duration" "10.45" "$(exif "$p" Duration | cut -c1-5)"

for f in date.mp3 empty.mp3 mpeg25-8k.mp3 mpeg25-16k.mp3; do
    expect "$f mp3val problems" 0 \
        "$(mp3val "$dir/meta-output-$f" | grep -cE '^(WARNING|ERROR)')"
done
exit $status
