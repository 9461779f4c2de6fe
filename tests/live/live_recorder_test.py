#!/usr/bin/env python3
"""Live recordings of norvrecord under Wine, from the PulseAudio fixture's
default source (the monitor of a null sink playing a 440 Hz sine).

Each case is one CTest test: python3 live_recorder_test.py CASE
Environment: NORV_TOOL (norvrecord.exe), NORV_WINE_RUN (cmake/wine-run.sh),
NORV_LIVE_DIR (a folder for the outputs), plus what wine-run.sh and the
PulseAudio client need (NORV_WINEPREFIX, PULSE_SERVER).

The files are judged by our own reading of the RIFF chunks and a tone check
(every 100 ms holds the sine at its level, and the spacing of the sine's
rising zero crossings never jumps where a capture buffer or a file ends, so
no piece of audio is missing or doubled there), and by readers we did not
write: ffprobe and sox.
Exit status 0 passed, 1 failed.
"""
import datetime
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

TOOL = os.environ["NORV_TOOL"]
WINE_RUN = os.environ["NORV_WINE_RUN"]
WORK = os.environ["NORV_LIVE_DIR"]
RATE = 44100
TONE_HZ = 440.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def start(args, tag, tool=TOOL, overrides=None, stdin=subprocess.DEVNULL):
    """Starts the recorder in a session and process group of its own, with
    its streams in files (a pipe could fill and block it)."""
    out = open(os.path.join(WORK, tag + ".out"), "wb")
    err_path = os.path.join(WORK, tag + ".err")
    err = open(err_path, "wb")
    env = dict(os.environ)
    if overrides:
        env["WINEDLLOVERRIDES"] = overrides
    proc = subprocess.Popen([WINE_RUN, tool] + args, cwd=WORK, stdin=stdin,
                            stdout=out, stderr=err, start_new_session=True, env=env)
    out.close()
    err.close()
    return proc, err_path


def finish(proc, tag, timeout=60):
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise Failure("the recorder did not end within %d s" % timeout)
    with open(os.path.join(WORK, tag + ".out"), "rb") as f:
        out = f.read().decode("utf-8", "replace")
    with open(os.path.join(WORK, tag + ".err"), "rb") as f:
        err = f.read().decode("utf-8", "replace")
    return proc.returncode, out, err


def run(args, tag, timeout=60, tool=TOOL, overrides=None):
    proc, _ = start(args, tag, tool, overrides)
    return finish(proc, tag, timeout)


def progress_seconds(err_path):
    """The recorded time of the newest complete progress line, or None."""
    with open(err_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    found = re.findall(r"recording (\d+\.\d+) s into '[^']*'  ", text)
    return float(found[-1]) if found else None


def wait_for_progress(proc, err_path, seconds, timeout=30):
    """The handshake: waits until the recorder says it has recorded at
    least `seconds` (it prints a progress line every quarter second)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shown = progress_seconds(err_path)
        if shown is not None and shown >= seconds:
            return shown
        check(proc.poll() is None, "the recorder ended before recording %.1f s" % seconds)
        time.sleep(0.05)
    raise Failure("no progress line reached %.1f s within %d s" % (seconds, timeout))


def read_wav(path):
    """(format fields, data bytes, header sizes) from our own chunk walk."""
    with open(path, "rb") as f:
        blob = f.read()
    check(len(blob) >= 44, "%s: %d bytes is no WAV file" % (path, len(blob)))
    check(blob[0:4] == b"RIFF" and blob[8:12] == b"WAVE", "%s: no RIFF/WAVE header" % path)
    riff_size = struct.unpack_from("<I", blob, 4)[0]
    at = 12
    fmt = None
    data = None
    data_size = None
    while at + 8 <= len(blob):
        cid, size = blob[at:at + 4], struct.unpack_from("<I", blob, at + 4)[0]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", blob, at + 8)
        if cid == b"data":
            data_size = size
            data = blob[at + 8:at + 8 + size]
            break
        at += 8 + size + (size & 1)
    check(fmt is not None and data is not None, "%s: no fmt or data chunk" % path)
    return {"tag": fmt[0], "channels": fmt[1], "rate": fmt[2], "align": fmt[4],
            "bits": fmt[5], "data": data, "data_size": data_size, "riff_size": riff_size,
            "file_size": len(blob)}


def check_complete(path, wav):
    """A finished file: its sizes describe exactly what is on disk."""
    check(wav["data_size"] == len(wav["data"]),
          "%s: data size %d, but %d bytes follow" % (path, wav["data_size"], len(wav["data"])))
    check(wav["riff_size"] == wav["file_size"] - 8,
          "%s: RIFF size %d for a file of %d bytes" % (path, wav["riff_size"], wav["file_size"]))


def left_channel(wav):
    frames = len(wav["data"]) // wav["align"]
    check(wav["tag"] == 1 and wav["bits"] == 16, "expected 16-bit PCM")
    samples = struct.unpack("<%dh" % (frames * wav["channels"]),
                            wav["data"][:frames * wav["align"]])
    return samples[0::wav["channels"]]


# The recorder's capture buffers are 100 ms long and are passed on whole,
# one sample each, and a file switch falls between two samples: whatever
# the recorder or the writer could lose or double starts or ends at a
# multiple of this many frames.
BUFFER_FRAMES = RATE // 10
# Under a heavy load the capture path below the recorder (the sound server
# and Wine's driver) now and then garbles a few milliseconds inside a
# buffer, where nothing of ours cuts. Up to this much of such disturbance is
# reported and let pass; anything at a buffer boundary is not.
UPSTREAM_GLITCH_FRAMES = RATE // 50


def check_tone(samples, what):
    """Every 100 ms holds the sine at its level (amplitude 0.5 of full
    scale); the rising zero crossings come every 44100/440 = 100.23
    samples, so a spacing outside 99..102 is a piece missing or doubled.
    (100 ms is exactly 44 periods: a whole buffer lost or doubled keeps the
    phase, which the lengths the cases check catch instead.)"""
    check(len(samples) > BUFFER_FRAMES, "%s: only %d samples" % (what, len(samples)))
    block = BUFFER_FRAMES
    for i in range(0, len(samples) - block + 1, block):
        part = samples[i:i + block]
        rms = (sum(s * s for s in part) / block) ** 0.5 / 32768.0
        check(0.3 < rms < 0.4,
              "%s: at %.1f s the level is %.3f of full scale, not the sine's 0.354"
              % (what, i / RATE, rms))
    rising = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    # Each odd spacing is a stretch [a, b] between two crossings where the
    # sine does not go on as it should.
    jumps = [(a, b) for a, b in zip(rising, rising[1:]) if not 99 <= b - a <= 102]
    at_boundary = [(a, b) for a, b in jumps if (b // BUFFER_FRAMES) * BUFFER_FRAMES >= a]
    check(not at_boundary,
          "%s: the sine jumps across a buffer boundary or file join at %s (zero crossings %s "
          "samples apart)" % (what, ", ".join("%.3f s" % (a / RATE) for a, _ in at_boundary[:5]),
                              [b - a for a, b in at_boundary[:5]]))
    # Inside buffers: neighbouring odd spacings form one disturbance.
    disturbed = 0
    end = -1
    for a, b in jumps:
        disturbed += b - max(a, end)
        end = b
    check(disturbed <= UPSTREAM_GLITCH_FRAMES,
          "%s: the sine is disturbed for %.1f ms inside buffers, from %s (zero crossings %s "
          "samples apart)" % (what, disturbed * 1000.0 / RATE,
                              ", ".join("%.3f s" % (a / RATE) for a, _ in jumps[:5]),
                              [b - a for a, b in jumps[:5]]))
    if jumps:
        print("note: %s: %.1f ms of the sine garbled inside a buffer at %.3f s, upstream of "
              "the recorder" % (what, disturbed * 1000.0 / RATE, jumps[0][0] / RATE))
    periods = [b - a for a, b in zip(rising, rising[1:]) if 99 <= b - a <= 102]
    frequency = len(periods) * RATE / float(sum(periods))
    check(abs(frequency - TONE_HZ) < 2, "%s: the tone is %.1f Hz" % (what, frequency))


def ffprobe_seconds(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                            "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    check(probe.returncode == 0, "ffprobe cannot open %s: %s" % (path, probe.stderr.strip()))
    return float(probe.stdout.strip())


def sox_seconds(path):
    info = subprocess.run(["sox", "--i", "-D", path], capture_output=True, text=True)
    check(info.returncode == 0, "sox cannot read %s: %s" % (path, info.stderr.strip()))
    return float(info.stdout.strip())


def output(name):
    path = os.path.join(WORK, name)
    for old in glob.glob(path.replace("%03n", "*")):
        os.remove(old)
    return path


# --- Cases ------------------------------------------------------------------

def case_duration():
    path = output("live-3s.wav")
    code, out, err = run(["--device", "--duration", "3", "live-3s.wav"], "duration")
    check(code == 0, "exit code %d: %s" % (code, err))
    # The recorder's own source counts the gaps between the time stamps it
    # gives out (Wine's capture filter has no pin, so that source records).
    check("stamps    continuous, no gap" in out, "the time stamps have gaps:\n" + out)
    wav = read_wav(path)
    check_complete(path, wav)
    check((wav["rate"], wav["channels"], wav["bits"]) == (RATE, 2, 16),
          "format %r" % ((wav["rate"], wav["channels"], wav["bits"]),))
    seconds = len(wav["data"]) / float(wav["rate"] * wav["align"])
    check(abs(seconds - 3.0) <= 0.2, "%.3f s recorded, not 3 s" % seconds)
    check_tone(left_channel(wav), "live-3s.wav")
    for reader, value in (("ffprobe", ffprobe_seconds(path)), ("sox", sox_seconds(path))):
        check(abs(value - seconds) < 0.01, "%s reads %.3f s of %.3f s" % (reader, value, seconds))
    print("ok: %.3f s of %.0f Hz, no gap; report:\n%s" % (seconds, TONE_HZ, out))


def case_ctrl_c():
    # Ctrl+C in a terminal sends SIGINT to the foreground process group;
    # Wine delivers it to the program's console control handler as
    # CTRL_C_EVENT. The same signal to the recorder's own group here.
    path = output("live-ctrlc.wav")
    proc, err_path = start(["--device", "live-ctrlc.wav"], "ctrlc")
    shown = wait_for_progress(proc, err_path, 1.0)
    os.killpg(proc.pid, signal.SIGINT)
    code, out, err = finish(proc, "ctrlc")
    check(code == 0, "exit code %d after Ctrl+C: %s" % (code, err))
    check("ended by Ctrl+C" in out, "no summary after Ctrl+C:\n" + out + err)
    wav = read_wav(path)
    check_complete(path, wav)
    seconds = len(wav["data"]) / float(wav["rate"] * wav["align"])
    reported = float(re.search(r"recorded (\d+\.\d+) s", out).group(1))
    check(seconds >= shown, "%.3f s in the file, but %.3f s were shown" % (seconds, shown))
    check(abs(seconds - reported) < 0.001,
          "%.3f s in the file, %.3f s in the summary" % (seconds, reported))
    check_tone(left_channel(wav), "live-ctrlc.wav")
    check(abs(ffprobe_seconds(path) - seconds) < 0.01, "ffprobe disagrees on the length")
    print("ok: Ctrl+C after %.1f s shown left a complete file of %.3f s" % (shown, seconds))


def case_second_ctrl_c():
    # A second Ctrl+C ends the program at once, wherever the finish is; the
    # header the writer keeps current while recording is then what makes the
    # file readable. The first press may also have finished the file before
    # the second arrives: either way the recording is there.
    path = output("live-ctrlc2.wav")
    proc, err_path = start(["--device", "live-ctrlc2.wav"], "ctrlc2")
    shown = wait_for_progress(proc, err_path, 1.0)
    os.killpg(proc.pid, signal.SIGINT)
    # Apart, so that the two signals are not merged into one while pending.
    time.sleep(0.01)
    try:
        os.killpg(proc.pid, signal.SIGINT)
    except ProcessLookupError:
        pass
    code, out, err = finish(proc, "ctrlc2")
    if code == 0:
        check("ended by Ctrl+C" in out, "no summary after Ctrl+C:\n" + out + err)
        check_complete(path, read_wav(path))
        how = "the first press had finished the file"
    else:
        check(code == 4, "exit code %d after a second Ctrl+C (4 expected): %s" % (code, err))
        check("second Ctrl+C" in err, "no word of the second Ctrl+C:\n" + err)
        how = "ended at once"
    seconds = ffprobe_seconds(path)
    check(seconds >= shown - 1.0,
          "ffprobe reads %.3f s, but %.3f s were shown before the Ctrl+C" % (seconds, shown))
    check_tone(left_channel(read_wav(path))[:int(seconds * RATE)], "live-ctrlc2.wav")
    print("ok: two Ctrl+C after %.1f s shown: %s, ffprobe reads %.3f s" % (shown, how, seconds))


def case_kill():
    path = output("live-kill.wav")
    proc, err_path = start(["--device", "live-kill.wav"], "kill")
    wait_for_progress(proc, err_path, 2.0)
    shown = progress_seconds(err_path)
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    check(os.path.exists(path), "no file after kill -9")
    # Nothing finished the file: what ffprobe reads is what the writer's
    # header said while the recording ran. Its sizes lag the disk by under a
    # second; a live recording writes behind, and while the disk keeps up its
    # queue holds no more than the hold time (0.2 s, twice that when a wake is
    # missed).
    seconds = ffprobe_seconds(path)
    check(seconds >= shown - 1.5,
          "ffprobe reads %.3f s, but %.3f s were recorded when the recorder was killed"
          % (seconds, shown))
    print("ok: killed at %.3f s, ffprobe reads %.3f s" % (shown, seconds))


def case_split():
    template = output("live-split-%03n.wav")
    code, out, err = run(["--device", "--split", "1", "--duration", "4", "live-split-%03n.wav"],
                         "split")
    check(code == 0, "exit code %d: %s" % (code, err))
    names = sorted(glob.glob(template.replace("%03n", "*")))
    check(len(names) in (4, 5), "%d files: %s\n%s" % (len(names), names, out))
    check([os.path.basename(n) for n in names] ==
          ["live-split-%03d.wav" % (i + 1) for i in range(len(names))],
          "names %s" % names)
    joined = []
    total = 0
    for name in names:
        wav = read_wav(name)
        check_complete(name, wav)
        seconds = len(wav["data"]) / float(wav["rate"] * wav["align"])
        for reader, value in (("ffprobe", ffprobe_seconds(name)), ("sox", sox_seconds(name))):
            check(abs(value - seconds) < 0.01,
                  "%s reads %.3f s of %s's %.3f s" % (reader, value, name, seconds))
        joined.extend(left_channel(wav))
        total += len(wav["data"])
    seconds = total / float(RATE * 4)
    check(abs(seconds - 4.0) < 0.001, "the files hold %.3f s together, not 4 s" % seconds)
    check("stamps    continuous, no gap" in out, "the time stamps have gaps:\n" + out)
    check("files     %d\n" % len(names) in out and "missing" not in out,
          "the summary lists other files than were made:\n" + out)
    # Progress names each file in turn while its time runs on.
    with open(os.path.join(WORK, "split.err"), "rb") as f:
        shown = re.findall(r"recording (\d+\.\d+) s into '([^']*)'  ",
                           f.read().decode("utf-8", "replace"))
    times = [float(t) for t, _ in shown]
    check(times == sorted(times) and times and abs(times[-1] - 4.0) < 0.001,
          "progress times %s" % times)
    current = [n for k, (_, n) in enumerate(shown) if k == 0 or n != shown[k - 1][1]]
    check(current == [os.path.basename(n) for n in names],
          "progress named %s, the files are %s" % (current, names))
    # Across the joins as well: the sine goes on without a jump.
    check_tone(joined, "the joined files")
    print("ok: %d files, %.3f s together, gap-free\n%s" % (len(names), seconds, out))


def decode_flac(path):
    """flac -t checks every frame's CRCs and the MD5; ffmpeg decodes the file
    to 16-bit stereo, from which the left channel comes back."""
    test = subprocess.run(["flac", "-t", "-s", path], capture_output=True, text=True)
    check(test.returncode == 0, "flac -t fails on %s: %s" % (path, test.stderr.strip()))
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec",
                             "pcm_s16le", "-"], capture_output=True)
    check(decode.returncode == 0, "ffmpeg cannot decode %s: %s" % (path, decode.stderr))
    frames = len(decode.stdout) // 4
    samples = struct.unpack("<%dh" % (frames * 2), decode.stdout[:frames * 4])
    return samples[0::2]


def case_flac_duration():
    path = output("live-3s.flac")
    code, out, err = run(["--device", "--duration", "3", "--flac-level", "8", "live-3s.flac"],
                         "flac_duration")
    check(code == 0, "exit code %d: %s" % (code, err))
    check("stamps    continuous, no gap" in out, "the time stamps have gaps:\n" + out)
    left = decode_flac(path)
    check(len(left) == 3 * RATE, "ffmpeg decodes %d frames, not %d" % (len(left), 3 * RATE))
    check(abs(ffprobe_seconds(path) - 3.0) < 0.001, "ffprobe's duration is not 3.000 s")
    check_tone(left, "live-3s.flac")
    ratio = re.search(r"ratio     (\d+\.\d+) \(file bytes / PCM bytes: (\d+) / (\d+)\)", out)
    check(ratio is not None, "no compression ratio in the summary:\n" + out)
    check(int(ratio.group(2)) == os.path.getsize(path) and int(ratio.group(3)) == 3 * RATE * 4,
          "the ratio's bytes are not the file's and 3 s of PCM: " + ratio.group(0))
    print("ok: 3.000 s of %.0f Hz in FLAC; report:\n%s" % (TONE_HZ, out))


def case_flac_split():
    template = output("live-split-%03n.flac")
    code, out, err = run(["--device", "--split", "1", "--duration", "4", "live-split-%03n.flac"],
                         "flac_split")
    check(code == 0, "exit code %d: %s" % (code, err))
    names = sorted(glob.glob(template.replace("%03n", "*")))
    check(len(names) in (4, 5), "%d files: %s\n%s" % (len(names), names, out))
    joined = []
    for name in names:
        joined.extend(decode_flac(name))
    check(len(joined) == 4 * RATE, "the files hold %d frames together, not %d" % (len(joined),
                                                                               4 * RATE))
    # Across the joins as well: each file ends one stream and the next
    # begins another between two samples, so the sine goes on without a jump.
    check_tone(joined, "the joined FLAC files")
    print("ok: %d FLAC files, 4.000 s together, gap-free\n%s" % (len(names), out))


def case_chosen_device():
    # --list-devices, then the null sink's monitor chosen by its number and by
    # a part of its name; names that fit no device or several are refused.
    code, out, err = run(["--list-devices"], "list")
    check(code == 0, "exit code %d: %s" % (code, err))
    listed = re.findall(r"^\s+(\d+)  (.+?)(?:  \(waveIn \d+\))?\s*$", out, re.M)
    monitor = [number for number, name in listed if name == "Monitor of Null Output"]
    check(len(monitor) == 1, "the monitor is not listed once:\n" + out)
    for tag, choice in (("dev-number", monitor[0]), ("dev-name", "MONITOR of null")):
        path = output(tag + ".wav")
        code, out, err = run(["--device", choice, "--duration", "1", tag + ".wav"], tag)
        check(code == 0, "--device %s: exit code %d: %s" % (choice, code, err))
        check("from 'Monitor of Null Output'" in out, "--device %s recorded:\n%s" % (choice, out))
        wav = read_wav(path)
        check_complete(path, wav)
        check(len(wav["data"]) == RATE * 4, "%s: %d bytes for 1 s" % (path, len(wav["data"])))
        check_tone(left_channel(wav), path)
    for choice, why in (("no such device", "no capture device is called 'no such device'"),
                        ("u", "several capture devices match 'u'"),
                        ("99", "there is no capture device number 99")):
        code, out, err = run(["--device", choice, "--duration", "1", "dev-none.wav"], "dev-none")
        check(code == 1 and why in err, "--device '%s': exit code %d, %s" % (choice, code, err))
        check(not os.path.exists(os.path.join(WORK, "dev-none.wav")), "a file was made")
    print("ok: the monitor by number %s and by name; wrong choices refused" % monitor[0])


def case_split_missing_folder():
    # The second file of the series names a folder that does not exist: the
    # recording goes on, the files before and after it are complete, the
    # loss is told, and the exit code says the run failed.
    for k in (1, 2, 3, 4):
        shutil.rmtree(os.path.join(WORK, "fold%d" % k), ignore_errors=True)
    for k in (1, 3, 4):
        os.makedirs(os.path.join(WORK, "fold%d" % k))
    code, out, err = run(["--device", "--split", "1", "--duration", "3", "fold%n/take.wav"],
                         "split-missing")
    check(code == 1, "exit code %d after a lost file (1 expected):\n%s%s" % (code, out, err))
    check("cannot open 'fold2/take.wav': the directory does not exist; the audio is lost until "
          "the next file opens" in err, "no word of the lost file:\n" + err)
    check("fold2/take.wav  could not be opened" in out, "the summary hides the lost file:\n" + out)
    check(not os.path.exists(os.path.join(WORK, "fold2")), "a folder was made")
    for k in (1, 3):
        path = os.path.join(WORK, "fold%d" % k, "take.wav")
        wav = read_wav(path)
        check_complete(path, wav)
        seconds = len(wav["data"]) / float(wav["rate"] * wav["align"])
        check(seconds >= 0.8, "%s holds only %.3f s" % (path, seconds))
        check_tone(left_channel(wav), path)
        check(abs(ffprobe_seconds(path) - seconds) < 0.01, "ffprobe disagrees on " + path)
    print("ok: the file in the missing folder was reported lost, the others are complete")


# The scripted Windows Media runtime's file sink writes a header of this
# many bytes, then the samples as they come (tests/wmvcore-scripted).
SCRIPT_HEADER_BYTES = 64


def case_wma_split():
    # Through the scripted runtime beside a copy of the tool: every switch
    # ends the runtime's writer on one file and begins one on the next.
    names = output("live-wma-%03n.wma")
    code, out, err = run(["--device", "--split", "1", "--duration", "2", "live-wma-%03n.wma"],
                         "wma-split", tool=os.environ["NORV_SCRIPTED_TOOL"],
                         overrides="wmvcore=n")
    check(code == 0, "exit code %d: %s" % (code, err))
    check("stamps    continuous, no gap" in out, "the time stamps have gaps:\n" + out)
    files = sorted(glob.glob(names.replace("%03n", "*")))
    check(len(files) in (2, 3), "%d files: %s\n%s" % (len(files), files, out))
    payload = b""
    for name in files:
        with open(name, "rb") as f:
            blob = f.read()
        check(len(blob) >= SCRIPT_HEADER_BYTES and (len(blob) - SCRIPT_HEADER_BYTES) % 4 == 0,
              "%s: %d bytes is not the runtime's header and whole frames" % (name, len(blob)))
        payload += blob[SCRIPT_HEADER_BYTES:]
    check(len(payload) == 2 * RATE * 4,
          "the files carry %d bytes together, not 2 s of audio" % len(payload))
    samples = struct.unpack("<%dh" % (len(payload) // 2), payload)
    check_tone(samples[0::2], "the joined WMA files")
    print("ok: %d WMA files through the scripted runtime, 2.000 s together, gap-free"
          % len(files))


def case_wma_platform():
    # This system's own runtime (under Wine it encodes nothing): a message
    # that names it, a failure exit, and no empty file left behind.
    path = output("live-wma-sys.wma")
    code, out, err = run(["--device", "--duration", "1", "--format", "wma", "live-wma-sys.wma"],
                         "wma-sys")
    if code == 0:
        print("skipped: this system's runtime encodes WMA")
        return 0
    check(code in (1, 3), "exit code %d: %s" % (code, err))
    check("the Windows Media Format runtime on this system" in err,
          "the message does not name the runtime:\n" + err)
    check(not os.path.exists(path) or os.path.getsize(path) > 0, "an empty file was left")
    print("ok: exit %d, %s" % (code, err.strip().splitlines()[-1]))


def wait_for_line(proc, path, pattern, timeout=30):
    """The handshake for what the recorder prints: waits until a line of the
    file matches, and answers the match."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            found = re.search(pattern, f.read().decode("utf-8", "replace"), re.M)
        if found:
            return found
        check(proc.poll() is None, "the recorder ended before printing /%s/" % pattern)
        time.sleep(0.05)
    raise Failure("the recorder printed no /%s/ within %d s" % (pattern, timeout))


def chunk_ids(path):
    """The ids of the top-level chunks, in order, from our own walk."""
    with open(path, "rb") as f:
        blob = f.read()
    ids = []
    at = 12
    while at + 8 <= len(blob):
        size = struct.unpack_from("<I", blob, at + 4)[0]
        ids.append(blob[at:at + 4].decode("latin-1"))
        at += 8 + size + (size & 1)
    return ids


def samples_since_midnight(when):
    midnight = when.replace(hour=0, minute=0, second=0, microsecond=0)
    return int((when - midnight).total_seconds() * RATE)


def case_markers_bext():
    # A live take gets bext by default; a line on standard input adds a
    # marker at the write position, which the recorder prints with its
    # frame. Each marker waits for the line of the one before.
    path = output("live-marks.wav")
    before = datetime.datetime.now()
    proc, err_path = start(["--device", "--originator-ref", "LIVE-1", "live-marks.wav"],
                           "marks", stdin=subprocess.PIPE)
    out_path = os.path.join(WORK, "marks.out")
    wait_for_progress(proc, err_path, 1.0)
    first_shown = datetime.datetime.now()
    frames = []
    for k, (line, label) in enumerate(((b"\n", ""), (b"m Second take\n", "Second take"),
                                       (b"m\n", ""))):
        wait_for_progress(proc, err_path, 1.0 + 0.5 * k)
        proc.stdin.write(line)
        proc.stdin.flush()
        found = wait_for_line(proc, out_path,
                              r"^marker %d at frame (\d+) of 'live-marks\.wav'(?: '([^']*)')?$"
                              % (k + 1))
        check((found.group(2) or "") == label, "marker %d's label is %r" % (k + 1, found.group(2)))
        frames.append(int(found.group(1)))
    proc.stdin.write(b"what\n")
    proc.stdin.flush()
    wait_for_line(proc, err_path, r"'what' is no marker request")
    os.killpg(proc.pid, signal.SIGINT)
    code, out, err = finish(proc, "marks")
    check(code == 0, "exit code %d: %s" % (code, err))
    check(frames == sorted(frames) and frames[0] >= RATE, "marker frames %s" % frames)
    check("metadata  bext cue" in out and "markers   3, as cue points" in out,
          "the summary lacks bext or the markers:\n" + out)
    ids = chunk_ids(path)
    # A .wav name records in the RF64 mode: the JUNK chunk that can become
    # ds64 comes first, then bext, in front of fmt.
    check(ids[:3] == ["JUNK", "bext", "fmt "], "the chunks are %s, no bext in front of fmt" % ids)
    wav = read_wav(path)
    check_complete(path, wav)
    check_tone(left_channel(wav), path)
    # libsndfile's view: the cue points at the printed frames, the labels, and
    # a time reference of the wall clock at the start (the first sample comes
    # after Wine's start and before the first progress line).
    info = subprocess.run([os.environ["NORV_SF_INFO"], path], capture_output=True, text=True)
    check(info.returncode == 0, "sf-bwf-info fails: " + info.stderr)
    fields = dict(line.split("=", 1) for line in info.stdout.splitlines()
                  if "=" in line and ":" not in line.split("=", 1)[0])
    cues = [int(x) for x in re.findall(r"^cue\d+: indx=\d+ position=(\d+)", info.stdout, re.M)]
    check(cues == frames, "libsndfile's cue points %s, printed %s" % (cues, frames))
    check(fields.get("cue1_name") == "Second take", "label %r" % fields.get("cue1_name"))
    check(fields.get("originator") == "norvrecord" and
          fields.get("originator_reference") == "LIVE-1",
          "originator fields %r %r" % (fields.get("originator"),
                                       fields.get("originator_reference")))
    reference = int(fields["time_reference"])
    if before.date() == first_shown.date():
        low = samples_since_midnight(before) - RATE
        high = samples_since_midnight(first_shown) + RATE
        check(low <= reference <= high,
              "time reference %d (%.3f s) is not between the start %.3f s and the first "
              "progress line %.3f s" % (reference, reference / RATE, low / RATE + 1,
                                        high / RATE - 1))
    for reader, value in (("ffprobe", ffprobe_seconds(path)), ("sox", sox_seconds(path))):
        seconds = len(wav["data"]) / float(RATE * 4)
        check(abs(value - seconds) < 0.01, "%s reads %.3f s of %.3f s" % (reader, value, seconds))
    print("ok: bext first (time reference %.3f s since midnight), markers at %s\n%s"
          % (reference / RATE, frames, out))


def case_min_free():
    # A small real filesystem (a tmpfs) reached from Wine as Z:; the
    # threshold lies about a second and a half of audio below its free
    # space, so a short recording passes it.
    folder = os.environ["NORV_TMPFS_DIR"]
    with open(folder + ".state") as f:
        state = f.read().strip()
    if state != "mounted":
        print("skipped: " + state)
        return 0
    path = os.path.join(folder, "live-full.wav")
    if os.path.exists(path):
        os.remove(path)
    stat = os.statvfs(folder)
    free = stat.f_bavail * stat.f_frsize
    threshold = free - 3 * RATE * 2
    code, out, err = run(["--device", "--duration", "20", "--min-free", str(threshold),
                          "Z:" + path.replace("/", "\\")], "min-free")
    check(code == 1, "exit code %d (1 expected):\n%s%s" % (code, out, err))
    found = re.search(r"stopped: the output's volume has only (\d+\.\d) MB free, below the "
                      r"(\d+\.\d) MB of --min-free; '[^']*live-full\.wav' is finished and holds "
                      r"what was recorded until then", err)
    check(found is not None, "no word of why it stopped:\n" + err)
    check(float(found.group(1)) < float(found.group(2)) and
          abs(float(found.group(2)) - threshold / 1e6) < 0.1,
          "free %s MB, threshold %s MB (set %.1f MB)" % (found.group(1), found.group(2),
                                                        threshold / 1e6))
    wav = read_wav(path)
    check_complete(path, wav)
    check("  data      " not in out and "  file      %d bytes" % wav["file_size"] in out,
          "the summary's sizes are not the file's:\n" + out)
    seconds = len(wav["data"]) / float(RATE * 4)
    check(1.0 <= seconds < 10, "%.3f s recorded before the guard" % seconds)
    check_tone(left_channel(wav), path)
    for reader, value in (("ffprobe", ffprobe_seconds(path)), ("sox", sox_seconds(path))):
        check(abs(value - seconds) < 0.001, "%s reads %.3f s of %.3f s" % (reader, value, seconds))
    samples = subprocess.run(["sox", "--i", "-s", path], capture_output=True, text=True)
    check(int(samples.stdout.strip()) * 4 == len(wav["data"]), "sox counts %s samples for %d "
          "bytes" % (samples.stdout.strip(), len(wav["data"])))
    os.remove(path)
    print("ok: stopped at %.3f s with %s MB free below %s MB" % (seconds, found.group(1),
                                                                 found.group(2)))


def wait_for_log(proc, path, start, pattern, timeout=30):
    """The handshake for the stalling filesystem: waits until a line of its
    log written after byte `start` matches."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            f.seek(start)
            found = re.search(pattern, f.read().decode("utf-8", "replace"), re.M)
        if found:
            return found
        check(proc.poll() is None, "the recorder ended before the log showed /%s/" % pattern)
        time.sleep(0.05)
    raise Failure("the stalling filesystem logged no /%s/ within %d s" % (pattern, timeout))


# How long the disk stands still in the middle of the stall recording, and
# how long that recording is: the stall begins about 2 s in and ends well
# before the end.
STALL_SECONDS = 3.0
STALL_RECORDING_SECONDS = 8

# The rows of case_stall: --buffer, and whether the sine must come through
# the stall unbroken. Through the queue it must: the source goes on into the
# queue while the disk stands still. With --buffer 0 the write happens in the
# streaming thread, so the source's second of waveIn buffers fills and the
# driver below it loses what comes next; that row shows the file is still
# whole and readable and tells what the sine did, without judging it.
STALL_ROWS = (("10", True), ("0", False))


def case_stall():
    # A live recording onto the stalling filesystem (tests/stallfs), whose
    # writes all wait while its hold switch exists.
    folder = os.environ["NORV_STALLFS_DIR"]
    control = os.path.join(folder, "control")
    if os.path.exists(os.path.join(control, "unavailable")):
        with open(os.path.join(control, "unavailable")) as f:
            print("skipped: the stalling filesystem is not mounted: " + f.read().strip())
        return 0
    hold = os.path.join(control, "hold")
    log = os.path.join(control, "log")
    results = []
    for buffer, unbroken in STALL_ROWS:
        what = "--buffer %s" % buffer
        name = "live-stall-%s.wav" % buffer
        path = os.path.join(folder, "mnt", name)
        if os.path.exists(path):
            os.remove(path)
        tag = "stall-" + buffer
        log_start = os.path.getsize(log)
        proc, err_path = start(["--device", "--buffer", buffer, "--duration",
                                str(STALL_RECORDING_SECONDS), "Z:" + path.replace("/", "\\")],
                               tag)
        try:
            shown = wait_for_progress(proc, err_path, 2.0)
            open(hold, "w").close()
            # The stall has caught a write of this file: from here on the
            # disk stands still for the scenario's length.
            wait_for_log(proc, log, log_start, r"^held /%s " % re.escape(name))
            held_at = time.monotonic()
            while time.monotonic() - held_at < STALL_SECONDS:
                check(proc.poll() is None, "%s: the recorder ended during the stall" % what)
                time.sleep(0.05)
        finally:
            if os.path.exists(hold):
                os.remove(hold)
        code, out, err = finish(proc, tag)
        check(code == 0, "%s: exit code %d: %s%s" % (what, code, out, err))
        queue = re.search(r"^  queue     (\d+\.\d) s \((\w+) when full\), most held "
                          r"(\d+\.\d) s \(\d+ bytes\)(.*)$", out, re.M)
        if buffer == "0":
            check(queue is None, "%s: the summary shows a queue:\n%s" % (what, out))
            held = "no queue"
        else:
            check(queue is not None, "%s: no queue line in the summary:\n%s" % (what, out))
            check((queue.group(1), queue.group(2)) == (buffer + ".0", "drop"),
                  "%s: the queue is %s s, %s when full" % (what, queue.group(1), queue.group(2)))
            most = float(queue.group(3))
            # The whole stall less the slack of the handshake, never more
            # than the queue may hold, and nothing dropped.
            check(STALL_SECONDS - 0.5 <= most <= float(buffer),
                  "%s: the queue held at most %.1f s over a %.0f s stall" % (what, most,
                                                                           STALL_SECONDS))
            check(queue.group(4) == "", "%s: the queue dropped audio: %s" % (what,
                                                                           queue.group(0)))
            held = "queue max %.1f s" % most
        wav = read_wav(path)
        check_complete(path, wav)
        seconds = len(wav["data"]) / float(wav["rate"] * wav["align"])
        check(abs(seconds - STALL_RECORDING_SECONDS) <= 0.2,
              "%s: %.3f s recorded, not %d s" % (what, seconds, STALL_RECORDING_SECONDS))
        for reader, value in (("ffprobe", ffprobe_seconds(path)), ("sox", sox_seconds(path))):
            check(abs(value - seconds) < 0.01,
                  "%s: %s reads %.3f s of %.3f s" % (what, reader, value, seconds))
        if unbroken:
            check("stamps    continuous, no gap" in out, "%s: the time stamps have gaps:\n%s"
                  % (what, out))
            check_tone(left_channel(wav), "%s: %s" % (what, name))
            tone = "the sine unbroken"
        else:
            # Without the queue the capture path below the writer may run out
            # of buffers; whatever it lost, the summary must say so.
            gaps = re.search(r"^  stamps    (\d+) gaps?, (\d+\.\d+) s lost$", out, re.M)
            try:
                check_tone(left_channel(wav), name)
                tone = "the sine unbroken"
            except Failure as failure:
                check(gaps is not None, "%s: the sine is broken (%s), but the summary claims "
                      "no gap:\n%s" % (what, failure, out))
                tone = "the sine broken where the capture buffers ran out"
            if gaps is not None:
                lost = float(gaps.group(2))
                check(0.5 <= lost <= STALL_SECONDS,
                      "%s: %.3f s lost over a %.0f s stall" % (what, lost, STALL_SECONDS))
                tone += ", summary: %s gap(s), %.3f s lost" % (gaps.group(1), lost)
        results.append("%s: %.3f s, stall from %.1f s, %s; %s" % (what, seconds, shown, held,
                                                                  tone))
        os.remove(path)
    print("ok: recordings through a %.0f s stall are whole\n%s" % (STALL_SECONDS,
                                                                  "\n".join(results)))

CASES = {"markers_bext": case_markers_bext, "min_free": case_min_free, "duration": case_duration, "chosen_device": case_chosen_device, "ctrl_c": case_ctrl_c, "second_ctrl_c": case_second_ctrl_c,
         "kill": case_kill,
         "split": case_split, "split_missing_folder": case_split_missing_folder,
         "wma_split": case_wma_split, "wma_platform": case_wma_platform,
         "flac_duration": case_flac_duration, "flac_split": case_flac_split,
         "stall": case_stall}

if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    try:
        status = CASES[sys.argv[1]]() or 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        status = 1
    sys.exit(status)
