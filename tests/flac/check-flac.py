#!/usr/bin/python3
"""Reads the FLAC files flac_writer_test left, with readers no one here wrote.

For every case: `flac -t` (every frame's CRCs and the MD5), a decode that is
bit-identical to the source PCM (ffmpeg; flac's own decoder for 32-bit
samples, which ffmpeg 5 and libsndfile do not decode), the frame count by
sox and libsndfile, the blocks metaflac lists, and the comments as mutagen
and mediainfo show them. The live copy, cut inside a frame, must decode up
to its last whole frame with a STREAMINFO that claims no more.
"""
import hashlib
import os
import subprocess
import sys

import mutagen.flac
import soundfile

folder, comments_file = sys.argv[1], sys.argv[2]
failures = []

KEYS = {"title": "TITLE", "artist": "ARTIST", "album": "ALBUM", "year": "DATE",
        "comment": "COMMENT", "track": "TRACKNUMBER", "genre": "GENRE"}


def expect(what, expected, actual):
    if expected != actual:
        failures.append(f"{what}: expected {expected!r}, got {actual!r}")


def run(args, ok=True):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if ok and done.returncode != 0:
        failures.append(f"{' '.join(args)} exit {done.returncode}: {done.stderr[-300:]!r}")
    return done


def load_comments():
    tags = {}
    for line in open(comments_file, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        key, value = line.split("\t")
        tags[KEYS[key]] = value
    return tags


def cases():
    for line in open(os.path.join(folder, "cases.txt")):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split("\t")
        yield dict(name=f[0], rate=int(f[1]), channels=int(f[2]), container=int(f[3]),
                   valid=int(f[4]), level=int(f[5]), tag=f[6], mask=int(f[7], 16), mode=f[8])


def ffmpeg_format(c):
    return {8: "u8", 16: "s16le", 24: "s24le", 32: "s32le"}[c["container"]]


def decoded(c, path):
    """The decoded samples in the source's own layout."""
    if c["valid"] == 32:
        out = path + ".dec.raw"
        run(["flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
             path, "-o", out])
        data = open(out, "rb").read() if os.path.exists(out) else b""
        return data
    return run(["ffmpeg", "-v", "error", "-i", path, "-f", ffmpeg_format(c), "-"]).stdout


def streaminfo(path):
    data = open(path, "rb").read(42)
    assert data[:4] == b"fLaC"
    si = data[8:42]
    packed = int.from_bytes(si[10:18], "big")
    return dict(min_block=int.from_bytes(si[0:2], "big"), max_block=int.from_bytes(si[2:4], "big"),
                min_frame=int.from_bytes(si[4:7], "big"), max_frame=int.from_bytes(si[7:10], "big"),
                rate=packed >> 44, channels=((packed >> 41) & 7) + 1,
                bps=((packed >> 36) & 31) + 1, total=packed & 0xFFFFFFFFF, md5=si[18:34])


def metaflac_blocks(path):
    out = run(["metaflac", "--list", path]).stdout.decode("utf-8", "replace")
    return [line.split(":", 1)[1].strip() for line in out.splitlines()
            if line.startswith("  type:")], out


def check_case(c, tags):
    name = c["name"]
    path = os.path.join(folder, name + ".flac")
    if not os.path.exists(path):
        failures.append(f"{name}: no output")
        return
    source = open(os.path.join(folder, name + ".raw"), "rb").read()
    frame_bytes = c["channels"] * c["container"] // 8
    frames = len(source) // frame_bytes

    t = run(["flac", "-t", "-s", path])
    expect(f"{name}: flac -t", 0, t.returncode)
    dec = decoded(c, path)
    expect(f"{name}: decode hash", hashlib.md5(source).hexdigest(), hashlib.md5(dec).hexdigest())

    si = streaminfo(path)
    expect(f"{name}: STREAMINFO samples", frames, si["total"])
    expect(f"{name}: STREAMINFO rate/channels/bits", (c["rate"], c["channels"], c["valid"]),
           (si["rate"], si["channels"], si["bps"]))
    expect(f"{name}: MD5 set", True, si["md5"] != bytes(16))

    # sox and libsndfile read 8, 16 and 24 bits only (32 and 20 bits: flac
    # and ffmpeg above).
    if c["valid"] in (8, 16, 24):
        sox = run(["sox", "--i", "-s", path]).stdout.decode().strip()
        expect(f"{name}: sox frames", str(frames), sox)
        expect(f"{name}: libsndfile frames", frames, soundfile.info(path).frames)

    types, listing = metaflac_blocks(path)
    expect(f"{name}: metaflac block types",
           ["0 (STREAMINFO)", "3 (SEEKTABLE)", "4 (VORBIS_COMMENT)", "1 (PADDING)"], types)
    expect(f"{name}: vendor", True, "vendor string: NorvAudioWriter FLAC 1.0" in listing)

    want = dict(tags)
    if c["tag"] == "ext" and c["mask"] != {1: 0x4, 2: 0x3, 6: 0x3F, 8: 0x63F}.get(c["channels"]):
        want["WAVEFORMATEXTENSIBLE_CHANNEL_MASK"] = f"0x{c['mask']:04X}"
    got = {k.upper(): v for k, v in mutagen.flac.FLAC(path).tags}
    expect(f"{name}: mutagen comments", want, got)
    return si, listing


def check_mediainfo(path, tags):
    form = "General;%Title%|%Performer%|%Album%|%Recorded_Date%|%Track/Position%|%Genre%|%Comment%"
    out = run(["mediainfo", f"--Inform={form}", path]).stdout.decode("utf-8").strip()
    want = "|".join(tags[k] for k in ["TITLE", "ARTIST", "ALBUM", "DATE", "TRACKNUMBER", "GENRE",
                                      "COMMENT"])
    expect("mediainfo comments", want, out)


def check_seek_points(path, rate):
    _, listing = metaflac_blocks(path)
    points = []
    for line in listing.splitlines():
        line = line.strip()
        if line.startswith("point "):
            if "PLACEHOLDER" in line:
                points.append(None)
                continue
            fields = dict(kv.split("=") for kv in line.split(": ", 1)[1].split(", "))
            points.append(int(fields["sample_number"]))
    real = [p for p in points if p is not None]
    # One point per 10 s: the frames holding 0, 10 s and 20 s of a 25 s file.
    expect("seek points", 3, len(real))
    for i, p in enumerate(real):
        expect(f"seek point {i} holds {i * 10} s", True, p <= i * 10 * rate < p + 1152)
    expect("placeholders", 1080, len(points))


def check_cut(c):
    """The copy taken while live, cut inside its last frame."""
    path = os.path.join(folder, c["name"] + "-live.flac")
    data = open(path, "rb").read()
    cut = path + ".cut.flac"
    open(cut, "wb").write(data[:-7])
    si = streaminfo(cut)
    expect("live copy: MD5 not claimed", bytes(16), si["md5"])
    whole = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"]).stdout
    torn = run(["ffmpeg", "-v", "quiet", "-i", cut, "-f", "s16le", "-"], ok=False).stdout
    source = open(os.path.join(folder, c["name"] + ".raw"), "rb").read()
    fb = c["channels"] * 2
    expect("live copy decodes as the source's start", source[:len(whole)], whole)
    expect("cut copy decodes as the source's start", source[:len(torn)], torn)
    lost = (len(whole) - len(torn)) // fb
    expect("cut copy loses its last frame only", True, 0 < lost <= 4096)
    expect("cut copy: STREAMINFO claims no more than is there", True, si["total"] <= len(torn) // fb)
    expect("cut copy: STREAMINFO refreshed while live", True, si["total"] > 0)
    print(f"live copy: {len(whole) // fb} samples, cut: {len(torn) // fb}, STREAMINFO {si['total']}")


def main():
    tags = load_comments()
    n = 0
    for c in cases():
        before = len(failures)
        check_case(c, tags)
        n += 1
        print(f"{c['name']}: {'ok' if len(failures) == before else 'FAILED'}")
        if c["name"] == "long-seek-8k":
            check_seek_points(os.path.join(folder, c["name"] + ".flac"), c["rate"])
        if c["mode"] == "cut":
            check_cut(c)
        if c["name"] == "music-44k-l5":
            check_mediainfo(os.path.join(folder, c["name"] + ".flac"), tags)
    for f in failures:
        print("FAIL:", f)
    print(f"{n} cases, {len(failures)} failures")
    return 1 if failures or n == 0 else 0


sys.exit(main())
