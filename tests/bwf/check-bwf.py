#!/usr/bin/python3
"""Reads the files that bwf_files_test wrote with readers that no one here
wrote: libsndfile (through sf-bwf-info, its broadcast info and cue points, and
through python3-soundfile, the samples), ffprobe (format tags, chapters from
the cue points, the samples decoded by ffmpeg), mediainfo and exiftool; and
compares what each shows with the values written out below. Arguments: the
folder of the files and the sf-bwf-info program. Prints one line per check;
exits 1 when any check fails."""

import json
import subprocess
import sys

import numpy
import soundfile

FOLDER, SF_INFO = sys.argv[1], sys.argv[2]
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


# Samples since midnight of a time of day at a rate, to show where each
# time reference comes from.
def since_midnight(h, m, s, rate, extra=0):
    return (h * 3600 + m * 60 + s) * rate + extra


FILES = {
    "bwf-stereo24.wav": {
        "rate": 48000, "channels": 2, "bits": 24, "frames": 24000,
        # The whole of sf-bwf-info's output: every field of libsndfile's
        # SF_BROADCAST_INFO, then the cue points with the labels it joins to
        # them. The odd coding history (47 bytes) ends in a zero inside the
        # chunk, which libsndfile counts.
        "sndfile": f"""frames=24000
samplerate=48000
channels=2
format=0x00010003
description=Morning news, studio 2
originator=Logger A
originator_reference=REF-0042
origination_date=2024-05-01
origination_time=13:45:07
time_reference={since_midnight(13, 45, 7, 48000)}
version=1
umid=64 zero bytes
loudness_value=0
loudness_range=0
max_true_peak_level=0
max_momentary_loudness=0
max_shortterm_loudness=0
reserved=180 zero bytes
coding_history_size=48
coding_history=A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer\\r\\n
cue_count=3
cue0: indx=1 position=0 fcc_chunk=data chunk_start=0 block_start=0 sample_offset=0
cue0_name=Start
cue1: indx=2 position=12000 fcc_chunk=data chunk_start=0 block_start=0 sample_offset=12000
cue1_name=Intro \\xC3\\xBC
cue2: indx=3 position=18000 fcc_chunk=data chunk_start=0 block_start=0 sample_offset=18000
cue2_name=
""",
        "ffprobe_tags": {
            "comment": "Morning news, studio 2",
            "encoded_by": "Logger A",
            "originator_reference": "REF-0042",
            "date": "2024-05-01",
            "creation_time": "13:45:07",
            "time_reference": "2376336000",
            "coding_history": "A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer\r\n",
        },
        # ffprobe makes a chapter of each cue point, up to the next one, and
        # reads the label as UTF-8.
        "chapters": [(0, 12000, "Start"), (12000, 18000, "Intro \u00fc"), (18000, 24000, None)],
        "mediainfo": {
            "Description": "Morning news, studio 2",
            "Producer": "Logger A",
            "Producer_Reference": "REF-0042",
            "Encoded_Date": "2024-05-01 13:45:07",
            "Encoded_Library_Settings": "A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer",
            "bext_Version": "1",
            # The time reference in seconds: 13:45:07.
            "Delay": "49507.000",
            "Delay_Source": "Container (bext)",
            "SamplingCount": "24000",
        },
        "exiftool": {
            "Description": "Morning news, studio 2",
            "Originator": "Logger A",
            "OriginatorReference": "REF-0042",
            "DateTimeOriginal": "2024:05:01 13:45:07",
            "TimeReference": 2376336000,
            "BWFVersion": 1,
            "CuePointLabel": ["1 Start", "2 Intro \u00fc"],
        },
    },
    "bwf-mono16-96k.wav": {
        "rate": 96000, "channels": 1, "bits": 16, "frames": 9600,
        # A description of non-ASCII letters has a '?' for each; the time
        # reference is past 2^32, so its high word is read too; two cue
        # points without labels and no adtl list.
        "sndfile": f"""frames=9600
samplerate=96000
channels=1
format=0x00010002
description=Caf? r?sum?
originator=
originator_reference=
origination_date=2024-12-31
origination_time=23:00:00
time_reference={since_midnight(23, 0, 0, 96000, 48000)}
version=1
umid=64 zero bytes
loudness_value=0
loudness_range=0
max_true_peak_level=0
max_momentary_loudness=0
max_shortterm_loudness=0
reserved=180 zero bytes
coding_history_size=46
coding_history=A=PCM,F=96000,W=16,M=mono,T=KA Audio Writer\\r\\n
cue_count=2
cue0: indx=1 position=100 fcc_chunk=data chunk_start=0 block_start=0 sample_offset=100
cue0_name=
cue1: indx=2 position=4800 fcc_chunk=data chunk_start=0 block_start=0 sample_offset=4800
cue1_name=
""",
        # ffprobe leaves out the empty originator fields.
        "ffprobe_tags": {
            "comment": "Caf? r?sum?",
            "date": "2024-12-31",
            "creation_time": "23:00:00",
            "time_reference": "7948848000",
            "coding_history": "A=PCM,F=96000,W=16,M=mono,T=KA Audio Writer\r\n",
        },
        "chapters": [(100, 4800, None), (4800, 9600, None)],
        "mediainfo": {
            "Description": "Caf? r?sum?",
            "Encoded_Date": "2024-12-31 23:00:00",
            "Encoded_Library_Settings": "A=PCM,F=96000,W=16,M=mono,T=KA Audio Writer",
            "bext_Version": "1",
            "Delay": "82800.500",
            "Delay_Source": "Container (bext)",
            "SamplingCount": "9600",
        },
        "exiftool": {
            "Description": "Caf? r?sum?",
            "DateTimeOriginal": "2024:12:31 23:00:00",
            "TimeReference": 7948848000,
            "BWFVersion": 1,
            "CuePointLabel": [],
        },
    },
    "bwf-rf64.wav": {
        "rate": 44100, "channels": 2, "bits": 16, "frames": 4410,
        # libsndfile 1.2.0 reads the broadcast info of an RF64 file but shows
        # no cue point in one; ffprobe, mediainfo and exiftool read both.
        "sndfile": f"""frames=4410
samplerate=44100
channels=2
format=0x00220002
description=Night log
originator=Logger B
originator_reference=
origination_date=2024-03-31
origination_time=02:30:00
time_reference={since_midnight(2, 30, 0, 44100)}
version=1
umid=64 zero bytes
loudness_value=0
loudness_range=0
max_true_peak_level=0
max_momentary_loudness=0
max_shortterm_loudness=0
reserved=180 zero bytes
coding_history_size=48
coding_history=A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer\\r\\n
cue_count=0
""",
        "ffprobe_tags": {
            "comment": "Night log",
            "encoded_by": "Logger B",
            "date": "2024-03-31",
            "creation_time": "02:30:00",
            "time_reference": "396900000",
            "coding_history": "A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer\r\n",
        },
        "chapters": [(2205, 4410, "Half")],
        "mediainfo": {
            "Format_Profile": "RF64",
            "Description": "Night log",
            "Producer": "Logger B",
            "Encoded_Date": "2024-03-31 02:30:00",
            "Encoded_Library_Settings": "A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer",
            "bext_Version": "1",
            "Delay": "9000.000",
            "Delay_Source": "Container (bext)",
            "SamplingCount": "4410",
        },
        "exiftool": {
            "Description": "Night log",
            "Originator": "Logger B",
            "DateTimeOriginal": "2024:03:31 02:30:00",
            "TimeReference": 396900000,
            "NumberOfSamples64": 4410,
            "CuePointLabel": ["1 Half"],
        },
    },
}


def pattern(frames, channels, bits):
    """The samples bwf_files_test wrote, as signed values of their width."""
    i = numpy.arange(frames, dtype=numpy.int64)[:, None]
    c = numpy.arange(channels, dtype=numpy.int64)[None, :]
    return (i * 7919 + c * 1237) % (1 << bits) - (1 << (bits - 1))


for name, want in FILES.items():
    path = f"{FOLDER}/{name}"
    check(f"{name}: libsndfile broadcast info and cue points", want["sndfile"], run(SF_INFO, path))

    probe = json.loads(run("ffprobe", "-v", "error", "-show_entries",
                           "format_tags:stream=duration_ts", "-show_chapters", "-of", "json",
                           path))
    check(f"{name}: ffprobe format tags", want["ffprobe_tags"], probe["format"].get("tags", {}))
    check(f"{name}: ffprobe sample count", want["frames"], probe["streams"][0]["duration_ts"])
    chapters = [(c["start"], c["end"], c.get("tags", {}).get("title"))
                for c in probe.get("chapters", [])]
    check(f"{name}: ffprobe chapters from the cue points", want["chapters"], chapters)

    info = json.loads(run("mediainfo", "--Output=JSON", path))
    shown = {}
    for track in info["media"]["track"]:
        shown.update({k: v for k, v in track.items() if k != "extra"})
        shown.update(track.get("extra", {}))
    check(f"{name}: mediainfo", want["mediainfo"], {k: shown.get(k) for k in want["mediainfo"]})

    exif = json.loads(run("exiftool", "-j", "-n", path))[0]
    # A label per line: its JSON form keeps only one of the repeated tags.
    exif["CuePointLabel"] = run("exiftool", "-a", "-s3", "-CuePointLabel", path).splitlines()
    check(f"{name}: exiftool", want["exiftool"], {k: exif.get(k) for k in want["exiftool"]})

    # The samples as written: libsndfile (left-justified in 32 bits) and
    # ffmpeg's decoder agree with the pattern exactly.
    expected = pattern(want["frames"], want["channels"], want["bits"])
    data, rate = soundfile.read(path, dtype="int32", always_2d=True)
    check(f"{name}: libsndfile rate", want["rate"], rate)
    check(f"{name}: libsndfile samples", True,
          numpy.array_equal(data.astype(numpy.int64) >> (32 - want["bits"]), expected))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-"],
                         check=True, capture_output=True).stdout
    decoded = numpy.frombuffer(raw, dtype="<i4").reshape(-1, want["channels"])
    check(f"{name}: ffmpeg samples", True,
          numpy.array_equal(decoded.astype(numpy.int64) >> (32 - want["bits"]), expected))

sys.exit(1 if failures else 0)
