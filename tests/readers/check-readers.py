#!/usr/bin/python3
"""Reads the files that readers_graph_test left behind with readers that no
one here wrote (ffprobe, mediainfo, mpg123, mutagen, exiftool, eyeD3, id3v2,
mp3val) and compares what each shows with the comment sets, text for text:
a reader that shows '?' or anything else where a character was given fails.
Arguments: the folder of the files and the table of comment sets. Prints one
line per check and the duration figures; exits 1 when any check fails."""

import json
import os
import re
import struct
import subprocess
import sys

from mutagen.id3 import ID3
from mutagen.wave import WAVE

FOLDER, TABLE = sys.argv[1], sys.argv[2]
KEYS = ["title", "artist", "album", "year", "track", "genre", "comment"]
# ID3v2.3 frame of each comment key (the year's date goes on into TDAT and TIME).
FRAMES = {"title": "TIT2", "artist": "TPE1", "album": "TALB", "year": "TYER",
          "track": "TRCK", "genre": "TCON", "comment": "COMM"}
# What ffprobe calls each comment, for ID3v2 and for RIFF INFO alike.
PROBE = {"title": "title", "artist": "artist", "album": "album", "year": "date",
         "track": "track", "genre": "genre", "comment": "comment"}
# mediainfo's names: from an ID3v2 tag first, then from the INFO chunks
# INAM, IART, IPRD, ICRD, ITRK, IGNR, ICMT where they differ.
MEDIAINFO = {"title": ["Title", "Track"], "artist": ["Performer", "Director"],
             "album": ["Album", "OriginalSourceForm_Name"], "year": ["Recorded_Date"],
             "track": ["Track_Position"], "genre": ["Genre"], "comment": ["Comment"]}
# exiftool's names, in its ID3v2_3 group, then in its RIFF group (INFO).
EXIF_ID3 = {"title": "Title", "artist": "Artist", "album": "Album", "year": "Year",
            "track": "Track", "genre": "Genre", "comment": "Comment"}
EXIF_RIFF = {"title": "Title", "artist": "Artist", "album": "Product", "year": "DateCreated",
             "track": "TrackNumber", "genre": "Genre", "comment": "Comment"}
# mpg123's labels.
MPG123 = {"title": "Title", "artist": "Artist", "album": "Album", "year": "Year",
          "genre": "Genre", "comment": "Comment"}
# eyeD3's labels.
EYED3 = {"title": "title", "artist": "artist", "album": "album", "year": "recording date",
         "track": "track", "genre": "genre", "comment": "Comment"}
# The INFO chunk of each key.
INFO = {"title": b"INAM", "artist": b"IART", "album": b"IPRD", "year": b"ICRD",
        "track": b"ITRK", "genre": b"IGNR", "comment": b"ICMT"}
# ID3v1 genre numbers of the genres in the table; any other is 255.
ID3V1_GENRES = {"rock": 17, "jazz": 8, "pop": 13}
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


def year_parts(text):
    """ID3v2.3's frames for a year comment: TYER the four digits, TDAT the
    day and month as DDMM of a date "YYYY-MM-DD"."""
    m = re.match(r"^(\d{4})(?:-(\d\d)-(\d\d))?$", text)
    if not m:
        return {}
    parts = {"TYER": m.group(1)}
    if m.group(2):
        parts["TDAT"] = m.group(3) + m.group(2)
    return parts


def probe_tags(name):
    """ffprobe's format tags as raw bytes: INFO text need not be UTF-8."""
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
    out, _ = run(["mediainfo", "--Output=JSON", path(name)])
    return json.loads(out.decode("utf-8"))["media"]["track"][0]


def exiftool(name):
    """exiftool's ID3v2.3, RIFF and ID3v1 tags, each group a dict, values as text."""
    out, _ = run(["exiftool", "-j", "-a", "-G1", "-s", "-ID3v2_3:all", "-RIFF:all",
                    "-ID3v1:all", path(name)])
    groups = {"ID3v2_3": {}, "RIFF": {}, "ID3v1": {}}
    for key, value in json.loads(out.decode("utf-8"))[0].items():
        if ":" in key:
            group, tag = key.split(":", 1)
            groups.setdefault(group, {})[tag] = str(value)
    return groups


def eyed3(name):
    """eyeD3's lines of an ID3v2 tag: label -> text; '' when it finds none."""
    out, _ = run(["eyeD3", "--no-color", "--no-config", path(name)])
    text = out.decode("utf-8", errors="replace")
    shown = {}
    lines = text.split("\n")
    for at, line in enumerate(lines):
        for label, value in re.findall(r"(title|artist|album|recording date|track|genre):"
                                       r"[ \t]*(.*?)(?=\t\t|$)", line):
            if label == "genre":
                value = re.sub(r" \(id [^)]*\)$", "", value)
            shown.setdefault(label, value)
        if line.startswith("Comment: [Description: ] [Lang: eng]") and at + 1 < len(lines):
            shown.setdefault("Comment", lines[at + 1])
    return ("ID3 v2.3:" in text), shown


def id3v2_tool(name):
    """id3v2 -l: its ID3v2 frames (id -> text) and whether it said "No ID3 tag"."""
    out, _ = run(["id3v2", "-l", path(name)])
    text = out.decode("utf-8", errors="replace")
    frames = {}
    for line in text.split("\n"):
        m = re.match(r"^([A-Z0-9]{4}) \(.*?\): (.*)$", line)
        if m:
            value = m.group(2)
            if m.group(1) == "TCON":
                value = re.sub(r" \(\d+\)$", "", value)
            if m.group(1) == "COMM":
                value = re.sub(r"^\(\)\[eng\]: ", "", value)
            frames.setdefault(m.group(1), value)
    return ("No ID3 tag" in text), frames


def mp3val(name):
    """mp3val's complaints (WARNING and ERROR lines, less the one that a file
    without tags earns) and the number of MPEG frames it counts."""
    out, _ = run(["mp3val", path(name)])
    text = out.decode("utf-8", errors="replace")
    complaints = [line for line in text.split("\n")
                  if re.match(r"^(WARNING|ERROR)", line) and "No supported tags" not in line]
    m = re.search(r": (\d+) MPEG frames", text)
    return complaints, int(m.group(1)) if m else None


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
    """The 128 bytes of the ID3v1.1 tag, spelled out field by field; with the
    ID3v2 option on, a year that is not one is four zero bytes. No comment at
    all: no tag."""
    if not any(comments.values()):
        return None

    def text(value, size=30):
        return ansi(value)[:size].rstrip(b" ").ljust(size, b"\0")
    m = re.match(r"^(\d{4})", comments["year"])
    year_text = m.group(1).encode() if m and int(m.group(1)) >= 1900 else b"\0" * 4
    track = int(comments["track"]) if comments["track"].isdigit() else 0
    genre = ID3V1_GENRES.get(comments["genre"].lower(), 255)
    comment = text(comments["comment"])[:28]
    return (b"TAG" + text(comments["title"]) + text(comments["artist"]) +
            text(comments["album"]) + year_text + comment + bytes([0, track, genre]))


def check_id3v2(label, tag, comments):
    """An ID3v2.3 tag as mutagen reads it: exactly the frames of the given
    comments, each with the exact text, Latin-1 where the text fits it."""
    given = {k: v for k, v in comments.items() if v}
    expect("%s mutagen version" % label, (2, 3, 0), tag.version)
    want = {FRAMES[k]: v for k, v in given.items() if k != "year"}
    if "year" in given:
        want.update(year_parts(given["year"]) or {"TXXX": given["year"]})
    present = sorted(set(frame[:4] for frame in tag.keys()))
    if not given:
        # A tag with no comment still carries a frame: ID3v2.3 has no empty tag.
        expect("%s mutagen: some frame, none of a comment" % label, (True, []),
               (len(present) > 0, [f for f in present if f in FRAMES.values()]))
        return
    expect("%s mutagen frames" % label, sorted(want), present)
    for frame_id, value in want.items():
        frames = tag.getall(frame_id)
        if not frames:
            continue
        frame = frames[0]
        expect("%s mutagen %s" % (label, frame_id), value, str(frame.text[0]))
        try:
            value.encode("latin-1")
            encoding = 0
        except UnicodeEncodeError:
            encoding = 1
        expect("%s mutagen %s encoding" % (label, frame_id), encoding, int(frame.encoding))
        if frame_id == "COMM":
            expect("%s mutagen COMM language, description" % label, ("eng", ""),
                   (frame.lang, frame.desc))


def check_tag_tools(label, name, comments):
    """eyeD3 and id3v2 on a file that starts with the ID3v2 tag."""
    given = {k: v for k, v in comments.items() if v}
    found, shown = eyed3(name)
    expect("%s eyeD3 finds the ID3v2.3 tag" % label, True, found)
    for key, value in given.items():
        # eyeD3 shows a version 2.3 date by its year (TYER) alone.
        want = year_parts(value)["TYER"] if key == "year" else value
        expect("%s eyeD3 %s" % (label, EYED3[key]), want, shown.get(EYED3[key]))
    no_tag, frames = id3v2_tool(name)
    expect("%s id3v2 finds the tag" % label, False, no_tag)
    want = {FRAMES[k]: v for k, v in given.items() if k != "year"}
    if "year" in given:
        want.update(year_parts(given["year"]))
    for frame_id, value in want.items():
        expect("%s id3v2 %s" % (label, frame_id), value, frames.get(frame_id))
    if not given:
        expect("%s id3v2 lists a frame" % label, True, len(frames) > 0)


def check_readers_of_text(label, name, comments, riff=False):
    """ffprobe, mediainfo and exiftool: every given comment with its exact
    text, under every name the reader shows it by, nothing for the empty ones."""
    given = {k: v for k, v in comments.items() if v}
    tags = probe_tags(name)
    for key in KEYS:
        want = comments[key].encode("utf-8") if comments[key] else None
        expect("%s ffprobe %s" % (label, PROBE[key]), want, tags.get(PROBE[key]))

    general = mediainfo(name)
    shown = dict(general, **general.get("extra", {}))
    for key in KEYS:
        names = MEDIAINFO[key] + (["ITRK"] if key == "track" else [])
        values = [shown[n] for n in names if n in shown]
        if key in given:
            expect("%s mediainfo %s" % (label, "/".join(names)), True, len(values) > 0)
            for n in names:
                if n in shown:
                    expect("%s mediainfo %s" % (label, n), given[key], shown[n])
        else:
            expect("%s mediainfo no %s" % (label, key), [], values)

    groups = exiftool(name)
    for key in KEYS:
        if key not in given:
            expect("%s exiftool no %s" % (label, key), (None, None),
                   (groups["ID3v2_3"].get(EXIF_ID3[key]), groups["RIFF"].get(EXIF_RIFF[key])))
            continue
        value = given[key]
        if key == "year":
            # exiftool shows TYER and TDAT as they are, and an INFO date with colons.
            parts = year_parts(value)
            expect("%s exiftool ID3v2_3 Year, Date" % label,
                   (parts.get("TYER"), parts.get("TDAT")),
                   (groups["ID3v2_3"].get("Year"), groups["ID3v2_3"].get("Date")))
            riff_value = value.replace("-", ":")
        else:
            expect("%s exiftool ID3v2_3 %s" % (label, EXIF_ID3[key]), value,
                   groups["ID3v2_3"].get(EXIF_ID3[key]))
            riff_value = value
        if riff and EXIF_RIFF[key] in groups["RIFF"]:
            expect("%s exiftool RIFF %s" % (label, EXIF_RIFF[key]), riff_value,
                   groups["RIFF"][EXIF_RIFF[key]])


def check_mp3(label, name, comments):
    with open(path(name), "rb") as f:
        data = f.read()
    given = {k: v for k, v in comments.items() if v}

    check_id3v2(label, ID3(path(name), translate=False, load_v1=False), comments)
    check_readers_of_text(label, name, comments)
    check_tag_tools(label, name, comments)

    # mpg123: the tag lines, and as many frames decoded as the Info/Xing frame says.
    shown, decoded = mpg123(name)
    for key, value in given.items():
        if key in MPG123:
            want = year_parts(value)["TYER"] if key == "year" else value
            expect("%s mpg123 %s" % (label, MPG123[key]), want, shown.get(MPG123[key]))
    frame = info_frame(data)
    expect("%s Info/Xing frame present" % label, True, frame is not None)
    complaints, counted = mp3val(name)
    expect("%s mp3val complaints" % label, [], complaints)
    if frame:
        kind, flags, frames, size, length = frame
        expect("%s frame count = mpg123's decoded frames" % label, decoded, frames)
        expect("%s mp3val's frames = the frame and its count" % label, frames + 1, counted)
        cb_v1 = 128 if data[-128:-125] == b"TAG" else 0
        expect("%s frame's byte count" % label, len(data) - id3v2_size(data) - cb_v1, size)

    # ID3v1: the classic layout from the ANSI forms, or none without comments.
    want = id3v1_expected(comments)
    expect("%s ID3v1 bytes" % label, want, data[-128:] if data[-128:-125] == b"TAG" else None)
    # Readers that fall back on ID3v1 find no year in it that was not given.
    year = year_parts(given["year"])["TYER"] if "year" in given else None
    v1 = exiftool(name)["ID3v1"]
    expect("%s exiftool ID3v1 Year" % label, year or ("" if want else None), v1.get("Year"))
    merged = ID3(path(name))
    expect("%s mutagen with ID3v1 TDRC" % label, year,
           str(merged.getall("TDRC")[0].text[0])[:4] if merged.getall("TDRC") else None)


def riff_chunks(data):
    chunks, at = [], 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((cid, at + 8, size))
        at += 8 + size + (size & 1)
    return chunks


def chunk(data, wanted):
    for cid, at, size in riff_chunks(data):
        if cid == wanted:
            return data[at:at + size]
    return None


def info_fields(body):
    """The INFO list's subchunks: id -> text bytes without the terminator."""
    fields, at = {}, 4
    while at + 8 <= len(body):
        cid, size = body[at:at + 4], struct.unpack("<I", body[at + 4:at + 8])[0]
        fields[cid] = body[at + 8:at + 8 + size].rstrip(b"\0")
        at += 8 + size + (size & 1)
    return fields


with open(path("readers-src.wav"), "rb") as f:
    SOURCE_PCM = chunk(f.read(), b"data")


def check_wav(label, name, comments, head=(b"fmt ",)):
    """A WAV file with an INFO list and an id3 chunk. INFO holds only what
    it carries exactly, since readers that find both show INFO's text; and
    ffprobe reads the id3 chunk only when INFO gives it no field at all, so
    its check fails where INFO holds a part of the comments and the rest
    is in the chunk, or holds bytes that are not UTF-8."""
    with open(path(name), "rb") as f:
        data = f.read()
    given = {k: v for k, v in comments.items() if v}
    expect("%s RIFF size" % label, len(data) - 8, struct.unpack("<I", data[4:8])[0])
    found = [c[0] for c in riff_chunks(data)]
    if head is None:
        # Either layout below 4 GiB: classic, or RF64's with its JUNK chunk.
        head = (b"JUNK", b"fmt ") if found[:1] == [b"JUNK"] else (b"fmt ",)
    want = list(head) + [b"data"] + ([b"LIST"] if b"LIST" in found else [])
    want += [b"id3 "] if given else []
    expect("%s chunks" % label, want, found)
    expect("%s audio byte-identical" % label, True, chunk(data, b"data") == SOURCE_PCM)

    info = info_fields(chunk(data, b"LIST") or b"INFO")
    for key in KEYS:
        if INFO[key] in info:
            expect("%s INFO %s exact in %s" % (label, INFO[key].decode(), CODEPAGE),
                   comments[key], info[INFO[key]].decode(CODEPAGE, errors="replace"))
    check_readers_of_text(label, name, comments, riff=True)
    tag = chunk(data, b"id3 ")
    if tag is None:
        return
    # The chunk's tag alone, for the readers that look for one at the start
    # of a file only (eyeD3, id3v2) and for mutagen's frames as written.
    alone = name + ".id3"
    with open(path(alone), "wb") as f:
        f.write(tag)
    check_id3v2(label + " id3 chunk:", ID3(path(alone), translate=False), comments)
    check_tag_tools(label + " id3 chunk:", alone, comments)
    # mutagen's WAVE reader, which shows the tag in version 2.4's terms
    # (TYER and TDAT as one TDRC).
    tags = WAVE(path(name)).tags
    for key, value in given.items():
        frame_id = "TDRC" if key == "year" else FRAMES[key]
        frames = tags.getall(frame_id) if tags is not None else []
        expect("%s mutagen WAVE %s" % (label, frame_id), value,
               str(frames[0].text[0]) if frames else None)


sets = load_sets()
for name, comments in sets:
    check_mp3("mp3 %s:" % name, "readers-mp3-%s.mp3" % name, comments)
    check_wav("wav %s:" % name, "readers-wav-%s.wav" % name, comments)

by_name = dict(sets)
check_mp3("recorder mp3:", "readers-rec.mp3", by_name["cyrillic"])
check_wav("recorder wav:", "readers-rec.wav", by_name["cyrillic"], None)
check_wav("recorder --format wav:", "readers-rec-classic.wav", by_name["cyrillic"])
# Below 4 GiB an RF64 output is a WAV file whose JUNK chunk keeps the room.
check_wav("recorder rf64:", "readers-rec-rf64.wav", by_name["cyrillic"], (b"JUNK", b"fmt "))
check_wav("recorder mixed scripts wav:", "readers-rec-mixed.wav", by_name["mixed"], None)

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
