#!/usr/bin/python3
"""norvrecord's --bext and --markers on conversions, read back by readers that
no one here wrote: ffprobe (format tags, chapters from the cue points, the
decoded samples), mediainfo, libsndfile (through sf-bwf-info for the broadcast
info and the cue points, through python3-soundfile for the samples) and sox.

Arguments: a folder for the files and the sf-bwf-info program. Environment:
NORV_TOOL (norvrecord.exe), NORV_WINE_RUN (cmake/wine-run.sh) and what it
needs (NORV_WINEPREFIX). Prints one line per check; exits 1 when one fails."""

import datetime
import json
import os
import subprocess
import sys

import numpy
import soundfile

FOLDER, SF_INFO = sys.argv[1], sys.argv[2]
TOOL = os.environ["NORV_TOOL"]
WINE_RUN = os.environ["NORV_WINE_RUN"]
RATE = 44100
FRAMES = 2 * RATE
failures = 0


def check(what, expected, got):
    global failures
    if expected == got:
        print(f"ok    {what}")
    else:
        failures += 1
        print(f"FAIL  {what}\n  expected: {expected!r}\n  got:      {got!r}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout.decode("utf-8")


def record(*args):
    done = subprocess.run([WINE_RUN, TOOL] + list(args), cwd=FOLDER, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace"), \
        done.stderr.decode("utf-8", "replace")


def samples_since_midnight(when):
    midnight = when.replace(hour=0, minute=0, second=0, microsecond=0)
    return int((when - midnight).total_seconds() * RATE)


os.makedirs(FOLDER, exist_ok=True)
source = os.path.join(FOLDER, "rec-source.wav")
# Two different tones left and right, so a swapped or shifted channel shows.
subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", source,
                "synth", "2", "sine", "440", "sine", "660", "gain", "-3"], check=True)
source_samples, _ = soundfile.read(source, dtype="int16", always_2d=True)
markers = os.path.join(FOLDER, "rec-markers.txt")
with open(markers, "wb") as f:
    f.write("# cue points of the take\n"
            "0.5 Intro\n"
            "\n"
            "1.25   Second part\n"
            "1.75 \u00fcber\n".encode("utf-8"))


def check_audio(name, path):
    data, rate = soundfile.read(path, dtype="int16", always_2d=True)
    check(f"{name}: libsndfile samples", (RATE, True),
          (rate, numpy.array_equal(data, source_samples)))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"],
                         check=True, capture_output=True).stdout
    decoded = numpy.frombuffer(raw, dtype="<i2").reshape(-1, 2)
    check(f"{name}: ffmpeg samples", True, numpy.array_equal(decoded, source_samples))
    check(f"{name}: sox sample count", str(FRAMES), run("sox", "--i", "-s", path).strip())


# --- bext with the originator fields --------------------------------------------
for fmt in ("wav", "rf64"):
    name = f"rec-bext-{fmt}.wav"
    path = os.path.join(FOLDER, name)
    before = datetime.datetime.now()
    code, out, err = record("--format", fmt, "--bext", "--comment", "Evening news",
                            "--originator", "Desk 4", "--originator-ref", "TAKE-0007",
                            "rec-source.wav", name)
    after = datetime.datetime.now()
    check(f"{name}: exit code", 0, code)
    check(f"{name}: the summary names bext", True,
          "bext" in out and "originator 'Desk 4', reference 'TAKE-0007'" in out)
    tags = json.loads(run("ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                          "json", path))["format"]["tags"]
    check(f"{name}: ffprobe's bext fields",
          {"comment": "Evening news", "encoded_by": "Desk 4", "originator_reference": "TAKE-0007",
           "coding_history": "A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer\r\n"},
          {k: tags.get(k) for k in ("comment", "encoded_by", "originator_reference",
                                    "coding_history")})
    # The wall clock at the first sample: between the start and the end of
    # the run (a second either side for the clock's rounding).
    reference = int(tags.get("time_reference", "-1"))
    if before.date() == after.date():
        low, high = samples_since_midnight(before) - RATE, samples_since_midnight(after) + RATE
        check(f"{name}: time reference within the run", True, low <= reference <= high)
        stamp = datetime.datetime.strptime(tags["date"] + " " + tags["creation_time"],
                                           "%Y-%m-%d %H:%M:%S")
        check(f"{name}: origination date and time within the run", True,
              before.replace(microsecond=0) - datetime.timedelta(seconds=1) <= stamp <= after)
    info = json.loads(run("mediainfo", "--Output=JSON", path))
    shown = {}
    for track in info["media"]["track"]:
        shown.update({k: v for k, v in track.items() if k != "extra"})
        shown.update(track.get("extra", {}))
    check(f"{name}: mediainfo's bext fields",
          {"Description": "Evening news", "Producer": "Desk 4", "Producer_Reference": "TAKE-0007",
           "Encoded_Date": tags["date"] + " " + tags["creation_time"],
           "Encoded_Library_Settings": "A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer",
           "bext_Version": "1", "Delay": "%.3f" % (reference / RATE),
           "Delay_Source": "Container (bext)"},
          {k: shown.get(k) for k in ("Description", "Producer", "Producer_Reference",
                                     "Encoded_Date", "Encoded_Library_Settings", "bext_Version",
                                     "Delay", "Delay_Source")})
    check_audio(name, path)

# A conversion without --bext keeps the plain layout.
code, out, err = record("--format", "wav", "rec-source.wav", "rec-plain.wav")
plain = os.path.join(FOLDER, "rec-plain.wav")
check("rec-plain.wav: exit code", 0, code)
tags = json.loads(run("ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json",
                      plain))["format"].get("tags", {})
check("rec-plain.wav: no bext fields", None, tags.get("coding_history"))

# --- markers from a file ----------------------------------------------------------
# 0.5 s, 1.25 s and 1.75 s at 44.1 kHz.
FRAMES_AT = [22050, 55125, 77175]
for fmt in ("wav", "rf64"):
    name = f"rec-markers-{fmt}.wav"
    path = os.path.join(FOLDER, name)
    code, out, err = record("--format", fmt, "--markers", "rec-markers.txt", "rec-source.wav",
                            name)
    check(f"{name}: exit code", 0, code)
    check(f"{name}: the summary lists the markers", True,
          "markers   3, as cue points" in out and "1.250 s, frame 55125 of the recording  'Second part'" in out)
    probe = json.loads(run("ffprobe", "-v", "error", "-show_chapters", "-of", "json", path))
    chapters = [(c["start"], c["end"], c.get("tags", {}).get("title"))
                for c in probe.get("chapters", [])]
    check(f"{name}: ffprobe chapters at the exact frames",
          [(22050, 55125, "Intro"), (55125, 77175, "Second part"), (77175, FRAMES, "\u00fcber")],
          chapters)
    if fmt == "wav":
        info = run(SF_INFO, path)
        cues = [line for line in info.splitlines() if line.startswith("cue")]
        check(f"{name}: libsndfile cue points",
              ["cue_count=3"] +
              sum([[f"cue{i}: indx={i + 1} position={f} fcc_chunk=data chunk_start=0 "
                    f"block_start=0 sample_offset={f}", f"cue{i}_name={label}"]
                   for i, (f, label) in enumerate(zip(FRAMES_AT, ["Intro", "Second part",
                                                                   "\\xC3\\xBCber"]))], []),
              cues)
    check_audio(name, path)

# A line that is no time stops the conversion before anything is made.
with open(os.path.join(FOLDER, "rec-bad-markers.txt"), "w") as f:
    f.write("0.5 a\n# next\nsoon b\n")
code, out, err = record("--markers", "rec-bad-markers.txt", "rec-source.wav", "rec-bad.wav")
check("bad markers file: exit code 2 and the line named", (2, True),
      (code, "line 3: 'soon' is no time in seconds" in err))
check("bad markers file: no output", False, os.path.exists(os.path.join(FOLDER, "rec-bad.wav")))

sys.exit(1 if failures else 0)
