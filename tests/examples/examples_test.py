#!/usr/bin/python3
"""The host examples run under Wine as a developer would run them, and their
files are judged by ffprobe.

Each case is one CTest test: examples_test.py CASE
  record_file    record-file.exe makes WAV, RF64 and MP3 from tests/data/tone-1s.mp3,
                 and FLAC or the words that the writer has none
  record_errors  record-file.exe names the cause of each failure and exits non-zero
  record_device  record-device.exe on a capture device of the test's own (waveIn, which
                 hears the PulseAudio fixture's sine), a new file every second, stopped
                 by Enter after three switches
  record_device_system  the same on the system's first capture device
Environment: NORV_RECORD_FILE, NORV_RECORD_DEVICE (the programs), NORV_TEST_CAPTURE
(the test capture device's module) and NORV_REGSVR32 (the regsvr32 of its
architecture), NORV_INPUT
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

    # FLAC: this writer has it, so the example's other path (the words that
    # a writer has none) must not be taken.
    out = os.path.join(work, "tone.flac")
    rc, stdout, stderr = run(program, source, winpath(out), "flac")
    check(rc == 0, f"flac: exit status {rc}: {stderr!r}")
    fmt_info, stream = probe(out)
    check(stream["codec_name"] == "flac" and stream["sample_rate"] == "44100" and
          stream["channels"] == 2, f"flac: ffprobe reads the stream as {stream}")
    duration = float(fmt_info["duration"])
    check(abs(duration - INPUT_SECONDS) < 0.03, f"flac: {duration} s, not {INPUT_SECONDS}")
    test = subprocess.run(["flac", "-t", "-s", out], capture_output=True, text=True)
    check(test.returncode == 0, f"flac: flac -t fails: {test.stderr.strip()}")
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


def record_device(work, device):
    """Runs record-device on DEVICE with a new file every second; Enter goes in
    once it has reported three finished files (about 3 s of audio in four files),
    or at once when it ends first. Its exit status, output and error text."""
    program = os.environ["NORV_RECORD_DEVICE"]
    proc = subprocess.Popen(["sh", WINE_RUN, program, winpath(os.path.join(work, "take")), "1",
                             device], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    stderr_lines = []
    reader = threading.Thread(target=lambda: stderr_lines.extend(proc.stderr))
    reader.start()
    stdout_lines = []
    recording, finished = False, 0
    for line in proc.stdout:
        stdout_lines.append(line)
        recording = recording or line.startswith("recording ")
        finished += "the previous file is finished" in line
        if recording and finished == 3:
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
    return rc, stdout, stderr


def check_device_files(work, stdout, comment):
    """The files of a recording that switched three times or more, judged by ffprobe
    (format, tags, length) and sox (the fixture's 440 Hz sine in each)."""
    files = sorted((f for f in os.listdir(work) if re.fullmatch(r"take-\d+\.wav", f)),
                   key=lambda f: int(f[5:-4]))
    check(len(files) >= 4, f"three switches made only {files}")
    check(files == [f"take-{n}.wav" for n in range(1, len(files) + 1)], f"files {files}")
    for n in (1, 2, 3):
        check(re.search(rf"^switch \d+: next file .*take-{n + 1}\.wav$", stdout, re.M),
              f"no switch to take-{n + 1}.wav reported")
    check(len(re.findall(r"^switch \d+: the previous file is finished \(0x00000000\)$", stdout,
                         re.M)) >= 3, "fewer than three finished files reported")
    m = re.search(r"^record-device: (\d+) file\(s\), the last with (\d+) bytes of audio$",
                  stdout, re.M)
    check(m and int(m.group(1)) == len(files), f"the summary does not count {len(files)} files")
    total = 0.0
    for f in files:
        path = os.path.join(work, f)
        fmt_info, stream = probe(path)
        check(fmt_info["format_name"] == "wav" and stream["codec_name"] == "pcm_s16le",
              f"{f}: ffprobe reads {fmt_info['format_name']} {stream['codec_name']}")
        tags = fmt_info.get("tags", {})
        check(tags.get("title") == "Live recording" and tags.get("comment") == comment,
              f"{f}: tags {tags}")
        duration = float(fmt_info["duration"])
        total += duration
        # a file between two switches holds about the second between them
        if f in ("take-2.wav", "take-3.wav"):
            check(0.5 < duration < 1.5, f"{f}: {duration} s between two switches a second apart")
        if duration >= 0.5:
            stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True)
            freq = re.search(r"Rough\s+frequency:\s+(\d+)", stat.stderr)
            check(freq and 430 <= int(freq.group(1)) <= 450, f"{f}: sox hears {stat.stderr!r}")
    _, last = probe(os.path.join(work, files[-1]))
    audio = last["duration_ts"] * last["channels"] * 2
    check(int(m.group(2)) == audio, f"the last file's byte count {m.group(2)}, ffprobe: {audio}")
    check(2.0 < total < 10.0, f"{total} s recorded in {files}, not about 3 s")
    print(f"record_device: {len(files)} files, {total:.2f} s")


def case_record_device():
    """The example on a capture device whose filter has an output pin: the test's
    own device, registered in the audio capture category for this test only."""
    work = fresh_dir("record_device")
    module = winpath(os.environ["NORV_TEST_CAPTURE"])
    regsvr32 = os.environ["NORV_REGSVR32"]
    done = subprocess.run(["sh", WINE_RUN, regsvr32, "/s", module], capture_output=True)
    check(done.returncode == 0, f"the test capture device did not register: {done.returncode}")
    try:
        rc, stdout, stderr = record_device(work, "Test capture device")
    finally:
        subprocess.run(["sh", WINE_RUN, regsvr32, "/s", "/u", module], capture_output=True)
    check(rc == 0, f"exit status {rc}: {stderr}")
    check(re.search(r"^device \d+: Test capture device$", stdout, re.M), "the device is not listed")
    check_device_files(work, stdout, "Test capture device")


def case_record_device_system():
    """The example on the system's first capture device. Wine 8's capture filter
    has no output pin: the program names the device, records nothing and fails."""
    work = fresh_dir("record_device_system")
    rc, stdout, stderr = record_device(work, "0")
    m = re.search(r"^device 0: (.+)$", stdout, re.M)
    check(m, "no capture device listed")
    check(m.group(1) != "Test capture device", "the test capture device is still registered")
    if rc == 3:
        check(f"record-device: the capture filter of '{m.group(1)}' has no output pin: this "
              "system offers no audio from it through DirectShow" in stderr,
              f"exit status 3 without the reason: {stderr!r}")
        check(os.listdir(work) == [], f"a device without a pin left files: {os.listdir(work)}")
        print(f"record_device_system: '{m.group(1)}' has no output pin, said so")
        return
    check(rc == 0, f"exit status {rc}: {stderr}")
    check_device_files(work, stdout, m.group(1))


def main():
    cases = {"record_file": case_record_file, "record_errors": case_record_errors,
             "record_device": case_record_device,
             "record_device_system": case_record_device_system}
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
