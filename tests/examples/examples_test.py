#!/usr/bin/python3
"""The host examples run under Wine as a developer would run them, and their
files are judged by ffprobe.

Each case is one CTest test: examples_test.py CASE
  record_file    record-file.exe makes WAV, RF64 and MP3 from tests/data/tone-1s.mp3,
                 and FLAC or the words that the writer has none
  record_errors  record-file.exe names the cause of each failure and exits non-zero
  record_device  record-device.exe on the PulseAudio fixture's default source, a new file
                 every second, stopped by Enter after two switches
Environment: NORV_RECORD_FILE, NORV_RECORD_DEVICE (the programs), NORV_INPUT
(the MP3 input), NORV_WINE_RUN (cmake/wine-run.sh), NORV_WORK (a folder for
the outputs), plus what wine-run.sh needs (NORV_WINEPREFIX; PULSE_SERVER for
the device).
Exit status 0 passed, 1 failed.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import threading

WINE_RUN = os.environ["NORV_WINE_RUN"]
WORK = os.environ["NORV_WORK"]
# tests/data/tone-1s.mp3 as ffprobe reads it: 44100 Hz stereo, 46080 samples.
INPUT_SECONDS = 1.045


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(program, *args, stdin=None):
    """The program's exit status, standard output and standard error (Wine's own
    ALSA chatter removed)."""
    done = subprocess.run(["sh", WINE_RUN, program, *args], stdin=stdin or subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)
    err = "\n".join(l for l in done.stderr.splitlines() if not l.startswith("ALSA lib"))
    return done.returncode, done.stdout.replace("\r", ""), err.replace("\r", "")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "format=format_name,duration:format_tags:"
                          "stream=codec_name,sample_rate,channels,duration_ts",
                          "-of", "json", path], capture_output=True, text=True, check=True)
    info = json.loads(out.stdout)
    check(len(info["streams"]) == 1, f"{path}: ffprobe sees {len(info['streams'])} streams")
    return info["format"], info["streams"][0]


def packet_bytes(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of",
                          "csv=p=0", path], capture_output=True, text=True, check=True)
    return sum(int(line) for line in out.stdout.split())


def fresh_dir(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def case_record_file():
    program = os.environ["NORV_RECORD_FILE"]
    source = winpath(os.environ["NORV_INPUT"])
    work = fresh_dir("record_file")
    # format argument: (ffprobe's format name, codec, the bytes at offset 12 of the
    # file or None, how the audio byte count is found from the file)
    cases = {
        "wav": ("wav", "pcm_s16le", b"fmt ", "pcm"),
        "rf64": ("wav", "pcm_s16le", b"JUNK", "pcm"),
        "mp3": ("mp3", "mp3", None, "packets"),
    }
    for fmt, (format_name, codec, at12, count) in cases.items():
        out = os.path.join(work, "tone." + fmt)
        rc, stdout, stderr = run(program, source, winpath(out), fmt)
        check(rc == 0, f"{fmt}: exit status {rc}: {stderr}")
        m = re.search(r"record-file: wrote (\d+) bytes of audio to ", stdout)
        check(m, f"{fmt}: no byte count in: {stdout!r}")
        fmt_info, stream = probe(out)
        check(fmt_info["format_name"] == format_name,
              f"{fmt}: ffprobe reads {fmt_info['format_name']}, not {format_name}")
        check(stream["codec_name"] == codec and stream["sample_rate"] == "44100" and
              stream["channels"] == 2, f"{fmt}: ffprobe reads the stream as {stream}")
        duration = float(fmt_info["duration"])
        check(abs(duration - INPUT_SECONDS) < 0.03, f"{fmt}: {duration} s, not {INPUT_SECONDS}")
        tags = fmt_info.get("tags", {})
        check(tags.get("title") == "Example recording" and
              tags.get("comment") == "made by record-file", f"{fmt}: tags {tags}")
        audio = stream["duration_ts"] * 4 if count == "pcm" else packet_bytes(out)
        check(int(m.group(1)) == audio,
              f"{fmt}: the program reports {m.group(1)} bytes, ffprobe reads {audio}")
        with open(out, "rb") as f:
            data = f.read()
        if at12 is not None:
            check(data[12:16] == at12, f"{fmt}: {data[12:16]!r} at offset 12, not {at12!r}")
        else:
            check(data[:4] == b"ID3\x03", f"{fmt}: no ID3v2.3 tag in front: {data[:4]!r}")
            check(data[-128:-125] == b"TAG", f"{fmt}: no ID3v1 tag at the end")
        print(f"record_file: {fmt}: {len(data)} bytes, {duration} s, {m.group(1)} audio bytes")

    # FLAC: a writer without it refuses the format before any file is named.
    out = os.path.join(work, "tone.flac")
    rc, stdout, stderr = run(program, source, winpath(out), "flac")
    if rc != 0:
        check("record-file: this writer has no FLAC output (0x80004005)" in stderr,
              f"flac: exit status {rc} without the reason: {stderr!r}")
        check(not os.path.exists(out), "flac: a refused format left a file behind")
        print("record_file: flac: the writer has no FLAC output, said so")
    else:
        fmt_info, stream = probe(out)
        check(stream["codec_name"] == "flac" and stream["sample_rate"] == "44100" and
              stream["channels"] == 2, f"flac: ffprobe reads the stream as {stream}")
        duration = float(fmt_info["duration"])
        check(abs(duration - INPUT_SECONDS) < 0.03, f"flac: {duration} s, not {INPUT_SECONDS}")
        print(f"record_file: flac: {duration} s")


def case_record_errors():
    program = os.environ["NORV_RECORD_FILE"]
    source = winpath(os.environ["NORV_INPUT"])
    work = fresh_dir("record_errors")
    # arguments, exit status, the words on standard error
    cases = [
        ([winpath(os.path.join(work, "missing.mp3")), winpath(os.path.join(work, "a.wav"))], 1,
         "record-file: cannot open the input: 0x80070002"),
        ([source, winpath(os.path.join(work, "no-such-folder", "a.wav"))], 1,
         "record-file: cannot use the output name: 0x80004005"),
        ([source, winpath(os.path.join(work, "a.ogg")), "ogg"], 2,
         "record-file: unknown format 'ogg' (wav, rf64, mp3 or flac)"),
        ([source], 2, "usage: record-file INPUT OUTPUT [wav|rf64|mp3|flac]"),
    ]
    for args, status, words in cases:
        rc, _, stderr = run(program, *args)
        check(rc == status and words in stderr,
              f"{args}: exit status {rc} (wanted {status}), said {stderr!r}, wanted {words!r}")
    check(os.listdir(work) == [], f"failed runs left files: {os.listdir(work)}")
    print(f"record_errors: {len(cases)} failures named")


def case_record_device():
    program = os.environ["NORV_RECORD_DEVICE"]
    work = fresh_dir("record_device")
    name = os.path.join(work, "take")
    proc = subprocess.Popen(["sh", WINE_RUN, program, winpath(name), "1"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    stderr_lines = []
    reader = threading.Thread(target=lambda: stderr_lines.extend(proc.stderr))
    reader.start()
    stdout_lines = []
    # Handshakes: once the program records, Enter goes in after it has reported two
    # finished files (a switch a second: about 3 s of audio in three files).
    recording, finished = False, 0
    for line in proc.stdout:
        stdout_lines.append(line)
        recording = recording or line.startswith("recording ")
        finished += "the previous file is finished" in line
        if recording and finished == 2:
            break
    try:
        proc.stdin.write("\n")
        proc.stdin.close()
    except BrokenPipeError:  # it ended before it recorded
        pass
    stdout_lines.extend(proc.stdout)
    rc = proc.wait(timeout=60)
    reader.join()
    stdout = "".join(stdout_lines).replace("\r", "")
    stderr = "".join(l for l in stderr_lines if not l.startswith("ALSA lib")).replace("\r", "")
    print(stdout + stderr)
    check(re.search(r"^device 0: .+$", stdout, re.M), "no capture device listed")

    if rc == 3:
        # The system's capture filter exists but offers no output pin (Wine 8's is a
        # stub): the program names the device, records nothing and fails.
        m = re.search(r"record-device: the capture filter of '(.+)' has no output pin: this "
                      r"system offers no audio from it through DirectShow", stderr)
        check(m, f"exit status 3 without the reason: {stderr!r}")
        check(f"device 0: {m.group(1)}\n" in stdout, f"'{m.group(1)}' is not device 0")
        check(os.listdir(work) == [], f"a device without a pin left files: {os.listdir(work)}")
        print("record_device: the capture filter has no output pin, said so")
        return
    check(rc == 0, f"exit status {rc}")
    files = sorted((f for f in os.listdir(work) if re.fullmatch(r"take-\d+\.wav", f)),
                   key=lambda f: int(f[5:-4]))
    check(len(files) >= 3, f"two switches made only {files}")
    check(files == [f"take-{n}.wav" for n in range(1, len(files) + 1)], f"files {files}")
    check(re.search(r"switch \d+: the previous file is finished \(0x00000000\)", stdout),
          "no finished-file event reported")
    total = 0.0
    for f in files:
        fmt_info, stream = probe(os.path.join(work, f))
        check(fmt_info["format_name"] == "wav" and stream["codec_name"].startswith("pcm_"),
              f"{f}: ffprobe reads {fmt_info['format_name']} {stream['codec_name']}")
        check(fmt_info.get("tags", {}).get("title") == "Live recording", f"{f}: {fmt_info}")
        total += float(fmt_info["duration"])
    check(2.0 < total < 10.0, f"{total} s recorded in {files}")
    print(f"record_device: {len(files)} files, {total:.2f} s")


def main():
    cases = {"record_file": case_record_file, "record_errors": case_record_errors,
             "record_device": case_record_device}
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        print(f"usage: examples_test.py {'|'.join(cases)}", file=sys.stderr)
        return 2
    try:
        cases[sys.argv[1]]()
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
