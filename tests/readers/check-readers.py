#!/usr/bin/python3
"""Reads the files that readers_graph_test left behind with readers that no
one here wrote (ffprobe, mediainfo, mpg123, mutagen) and compares what they
say with the comment sets. Arguments: the folder of the files and the table
of comment sets. Prints one line per check and the duration figures; exits 1
when any check fails."""

import os
import re
import struct
import subprocess
import sys

from mutagen.id3 import ID3

FOLDER, TABLE = sys.argv[1], sys.argv[2]
KEYS = ["title", "artist", "album", "year", "track", "genre", "comment"]
# ID3v2.3 frame of each comment key.
FRAMES = {"title": "TIT2", "artist": "TPE1", "album": "TALB", "year": "TYER",
          "track": "TRCK", "genre": "TCON", "comment": "COMM"}
# What ffprobe calls each comment, for ID3v2 and for RIFF INFO alike.
PROBE = {"title": "title", "artist": "artist", "album": "album", "year": "date",
         "track": "track", "genre": "genre", "comment": "comment"}
# mediainfo's names of the INFO chunks INAM, IART, IPRD, ICRD, ITRK, IGNR, ICMT.
MEDIAINFO = {"title": "Title", "artist": "Director", "album": "OriginalSourceForm_Name",
             "year": "Recorded_Date", "genre": "Genre", "comment": "Comment"}
# mpg123's labels.
MPG123 = {"title": "Title", "artist": "Artist", "album": "Album", "year": "Year",
          "genre": "Genre", "comment": "Comment"}
SAMPLES_PER_FRAME, RATE = 1152, 44100

failures = 0


def expect(what, expected, actual):
    global failures
    if expected == actual:
        print("ok   %s" % what)
    else:
        failures += 1
        print("FAIL %s:\n       expected %r\n       got      %r" % (what, expected, actual))


def path(name):
    return os.path.join(FOLDER, name)


def run(args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return done.stdout, done.stderr


def load_sets():
    sets = []
    with open(TABLE, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            sets.append((fields[0], dict(zip(KEYS, fields[1:]))))
    return sets


with open(path("readers-acp.txt")) as acp_file:
    CODEPAGE = "cp%d" % int(acp_file.read())


def ansi(text):
    """The text in the ANSI code page the writer ran in, '?' for what it lacks."""
    return text.encode(CODEPAGE, errors="replace")


def probe_tags(name):
    """ffprobe's format tags as raw bytes: INFO text is not UTF-8."""
    out, _ = run(["ffprobe", "-v", "error",
                  "-show_entries", "format_tags", "-of", "default=nw=1:sv=ignore", path(name)])
    tags = {}
    for line in out.split(b"\n"):
        if line.startswith(b"TAG:") and b"=" in line:
            key, value = line[4:].split(b"=", 1)
            tags[key.decode().lower()] = value
    return tags


def probe_duration(name):
    out, _ = run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                  "-of", "csv=p=0", path(name)])
    return float(out.decode().strip())


def mpg123(name):
    """mpg123's tag lines and the number of frames it decodes."""
    _, err = run(["mpg123", "-t", "-v", path(name)])
    text = err.decode("utf-8", errors="replace").replace("\r", "\n")
    tags = {}
    frames = 0
    for line in text.split("\n"):
        m = re.match(r"^\s*(Title|Artist|Album|Year|Genre|Comment):\s*(.*?)\s*$", line)
        if m:
            tags.setdefault(m.group(1), m.group(2))
        # Progress: frames decoded + frames it guesses are left; the last
        # line, at the end of the stream, has decoded them all.
        m = re.match(r"^> (\d+)\+(\d+) ", line)
        if m:
            frames = int(m.group(1)) + int(m.group(2))
    return tags, frames


def mediainfo(name):
    import json
    out, _ = run(["mediainfo", "--Output=JSON", path(name)])
    general = json.loads(out.decode("utf-8"))["media"]["track"][0]
    return general


def id3v2_size(data):
    if data[:3] != b"ID3":
        return 0
    return 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])


def info_frame(data):
    """The Info/Xing frame after the ID3v2 tag: kind, frames, bytes, length."""
    at = id3v2_size(data)
    head = data[at:at + 64]
    for kind in (b"Info", b"Xing"):
        k = head.find(kind)
        if k >= 0:
            flags, frames, size = struct.unpack(">III", head[k + 4:k + 16])
            rate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0][head[2] >> 4]
            return kind.decode(), flags, frames, size, 144 * rate * 1000 // RATE
    return None


def id3v1_expected(comments):
    """The 128 bytes of the ID3v1.1 tag, spelled out field by field."""
    def text(value, size=30):
        return ansi(value)[:size].rstrip(b" ").ljust(size, b"\0")
    year = int(comments["year"]) if comments["year"].isdigit() else 0
    # Beside the ID3v2 tag an unknown year is four zero bytes, not 1901.
    year_text = str(year)[:4].encode() if year >= 1900 else b"\0" * 4
    track = int(comments["track"]) if comments["track"].isdigit() else 0
    genre = 17 if comments["genre"].lower() == "rock" else 255
    comment = text(comments["comment"])[:28]
    return (b"TAG" + text(comments["title"]) + text(comments["artist"]) +
            text(comments["album"]) + year_text + comment + bytes([0, track, genre]))


def check_mp3(label, name, comments):
    with open(path(name), "rb") as f:
        data = f.read()
    given = {k: v for k, v in comments.items() if v}

    # mutagen: an ID3v2.3 tag with exactly the frames of the given comments.
    tag = ID3(path(name), translate=False, load_v1=False)
    expect("%s mutagen version" % label, (2, 3, 0), tag.version)
    expect("%s mutagen frames" % label, sorted(FRAMES[k] for k in given),
           sorted(set(frame[:4] for frame in tag.keys())))
    for key, value in given.items():
        frames = tag.getall(FRAMES[key])
        if not frames:
            continue
        frame = frames[0]
        expect("%s mutagen %s" % (label, FRAMES[key]), value, str(frame.text[0]))
        try:
            value.encode("latin-1")
            encoding = 0
        except UnicodeEncodeError:
            encoding = 1
        expect("%s mutagen %s encoding" % (label, FRAMES[key]), encoding, int(frame.encoding))
        if key == "comment":
            expect("%s mutagen COMM language, description" % label, ("eng", ""),
                   (frame.lang, frame.desc))

    # ffprobe: every given comment, nothing for the empty ones.
    tags = probe_tags(name)
    for key in KEYS:
        want = comments[key].encode("utf-8") if comments[key] else None
        expect("%s ffprobe %s" % (label, PROBE[key]), want, tags.get(PROBE[key]))

    # mpg123: the tag lines, and as many frames decoded as the Info/Xing frame says.
    shown, decoded = mpg123(name)
    for key, value in given.items():
        if key in MPG123:
            expect("%s mpg123 %s" % (label, MPG123[key]), value, shown.get(MPG123[key]))
    frame = info_frame(data)
    expect("%s Info/Xing frame present" % label, True, frame is not None)
    if frame:
        kind, flags, frames, size, length = frame
        expect("%s frame count = mpg123's decoded frames" % label, decoded, frames)
        cb_v1 = 128 if data[-128:-125] == b"TAG" else 0
        expect("%s frame's byte count" % label, len(data) - id3v2_size(data) - cb_v1, size)

    # ID3v1: the classic layout from the ANSI forms.
    expect("%s ID3v1 bytes" % label, id3v1_expected(comments), data[-128:])


def riff_chunks(data):
    chunks, at = [], 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((cid, at + 8, size))
        at += 8 + size + (size & 1)
    return chunks


def data_chunk(data):
    for cid, at, size in riff_chunks(data):
        if cid == b"data":
            return data[at:at + size]
    return None


with open(path("readers-src.wav"), "rb") as f:
    SOURCE_PCM = data_chunk(f.read())


def check_wav(label, name, comments, chunks=(b"fmt ", b"data", b"LIST")):
    with open(path(name), "rb") as f:
        data = f.read()
    expect("%s RIFF size" % label, len(data) - 8, struct.unpack("<I", data[4:8])[0])
    expect("%s chunks" % label, list(chunks), [c[0] for c in riff_chunks(data)])
    expect("%s audio byte-identical" % label, True, data_chunk(data) == SOURCE_PCM)
    given = {k: v for k, v in comments.items() if v}

    tags = probe_tags(name)
    for key in KEYS:
        want = ansi(comments[key]) if comments[key] else None
        expect("%s ffprobe %s" % (label, PROBE[key]), want, tags.get(PROBE[key]))

    general = mediainfo(name)
    for key, value in given.items():
        if key not in MEDIAINFO:
            continue
        # mediainfo reads INFO text as Latin-1.
        want = ansi(value).decode("latin-1")
        expect("%s mediainfo %s" % (label, MEDIAINFO[key]), want, general.get(MEDIAINFO[key]))
    if "track" in given:
        expect("%s mediainfo ITRK" % label, given["track"], general.get("extra", {}).get("ITRK"))


sets = load_sets()
for name, comments in sets:
    check_mp3("mp3 %s:" % name, "readers-mp3-%s.mp3" % name, comments)
    check_wav("wav %s:" % name, "readers-wav-%s.wav" % name, comments)

cyrillic = dict(sets)["cyrillic"]
check_mp3("recorder mp3:", "readers-rec.mp3", cyrillic)
check_wav("recorder wav:", "readers-rec.wav", cyrillic)
# Below 4 GiB an RF64 output is a WAV file whose JUNK chunk keeps the room.
check_wav("recorder rf64:", "readers-rec-rf64.wav", cyrillic, (b"JUNK", b"fmt ", b"data", b"LIST"))

# Durations: the true one is the frames mpg123 decodes; ffprobe without the
# frame estimates from the bit rate, with it reads the frame count.
print("\nduration figures (seconds):")
for mode in ("cbr", "vbr"):
    _, frames = mpg123("readers-src-%s.mp3" % mode)
    true = frames * SAMPLES_PER_FRAME / RATE
    plain = probe_duration("readers-plain-%s.mp3" % mode)
    xing = probe_duration("readers-xing-%s.mp3" % mode)
    print("  %s: true %.6f (%d frames)  without the frame %.6f (off by %+.3f)  "
          "with it %.6f (off by %+.6f)" % (mode, true, frames, plain, plain - true, xing,
                                           xing - true))
    expect("%s duration with the frame within 1 ms" % mode, True, abs(xing - true) < 0.001)
    with open(path("readers-xing-%s.mp3" % mode), "rb") as f:
        frame = info_frame(f.read())
    expect("%s frame kind" % mode, "Info" if mode == "cbr" else "Xing", frame and frame[0])
    expect("%s frame count = mpg123's decoded frames" % mode, frames, frame and frame[2])
    if mode == "vbr":
        expect("vbr duration without the frame is off by more than 50 ms", True,
               abs(plain - true) > 0.05)

print("\n%s" % ("all reader checks passed" if failures == 0 else "%d checks FAILED" % failures))
sys.exit(1 if failures else 0)
