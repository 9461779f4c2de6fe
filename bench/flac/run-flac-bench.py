#!/usr/bin/python3
"""The FLAC benchmark: our encoder against the flac command line encoder.

    bench/flac/run-flac-bench.py BUILD_DIR [ROUNDS]

Makes the corpus (one minute each of speech from espeak-ng, music rendered by
fluidsynth from a MIDI file written here, and pink noise; each as 44.1 kHz
16-bit and 48 kHz 24-bit stereo), encodes every file with norvflacbench at
levels 0-8 (under Wine, in BUILD_DIR's prefix) and with `flac -0`, `-5` and
`-8` (single-threaded, MD5 on, no padding or seek table so that only the
audio is compared), checks every output with `flac -t`, and prints the size
ratios and the throughput in seconds of audio per CPU-second (the median of
ROUNDS rounds, 3 by default), then the real-time factor of the FLAC output's
sample path at 8 channels of 192 kHz 24-bit.

Targets: level 5 <= 1.01 x flac -5, level 8 <= 1.005 x flac -8 (corpus
totals), level 5 throughput >= 0.5 x flac -5, the sample path >= 20x.
"""
import os
import resource
import statistics
import struct
import subprocess
import sys

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
work = os.path.join(build, "flac-bench")
os.makedirs(work, exist_ok=True)
exe = os.path.join(build, "bench", "flac", "norvflacbench.exe")
env = dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=")
SF2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def w(name):
    return os.path.join(work, name)


def sh(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def midi(path, seconds=62):
    # A piano melody over string chords and a bass, 120 beats a minute.
    ev = bytearray()

    def vlq(t):
        b = [t & 0x7F]
        t >>= 7
        while t:
            b.insert(0, 0x80 | (t & 0x7F))
            t >>= 7
        return bytes(b)

    ev += vlq(0) + bytes([0xC0, 0, 0, 0xC1]) + bytes([48]) + vlq(0) + bytes([0xC2, 33])
    ev = bytearray(vlq(0) + bytes([0xC0, 0]) + vlq(0) + bytes([0xC1, 48]) + vlq(0) +
                   bytes([0xC2, 33]))
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    melody = [72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 67, 69, 71, 72, 74]
    beat = 240
    step = 0
    for bar in range(seconds // 2):
        chord = chords[bar % 4]
        for n in chord:
            ev += vlq(0) + bytes([0x91, n, 60])
        ev += vlq(0) + bytes([0x92, chord[0] - 24, 80])
        for _ in range(4):
            m = melody[step % len(melody)]
            step += 1
            ev += vlq(0) + bytes([0x90, m, 85]) + vlq(beat) + bytes([0x80, m, 0])
        for n in chord:
            ev += vlq(0) + bytes([0x81, n, 0])
        ev += vlq(0) + bytes([0x82, chord[0] - 24, 0])
    ev += vlq(0) + bytes([0xFF, 0x2F, 0])
    open(path, "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 120) + b"MTrk" +
                           struct.pack(">I", len(ev)) + ev)


def corpus():
    text = ("Lossless recording keeps every sample. A lecture, a dictation or a radio log "
            "takes about half the room of a wave file, and a crash costs at most a frame. ") * 8
    if not os.path.exists(w("speech.wav")):
        sh(["espeak-ng", "-w", w("speech.wav"), text])
        midi(w("music.mid"))
        sh(["fluidsynth", "-ni", "-q", "-r", "48000", "-F", w("music.wav"), SF2, w("music.mid")])
    files = []
    for rate, bits in ((44100, 16), (48000, 24)):
        for kind in ("speech", "music", "noise"):
            raw = w(f"{kind}-{rate}-{bits}.raw")
            fmt = ["-r", str(rate), "-b", str(bits), "-e", "signed", "-c", "2", "-t", "raw", raw]
            if not os.path.exists(raw):
                if kind == "noise":
                    sh(["sox", "-R", "-D", "-n"] + fmt + ["synth", "60", "pinknoise", "vol", "0.4"])
                elif kind == "speech":
                    sh(["sox", "-D", w("speech.wav")] + fmt +
                       ["remix", "1", "1", "delay", "0", "0.0004", "trim", "0", "60", "pad", "0", "60",
                        "trim", "0", "60"])
                else:
                    sh(["sox", "-D", w("music.wav")] + fmt + ["trim", "0", "60"])
            files.append((kind, rate, bits, raw))
    return files


def child_cpu(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    sh(args)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def wine(args):
    # Output to a file, not a pipe: the services the first program of a fresh
    # prefix starts inherit its handles and would hold a pipe open.
    report = w("wine-out.txt")
    with open(report, "wb") as f:
        subprocess.run(["wine", exe] + args, env=env, stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL, check=True)
    return open(report).read()


def ours(raw, rate, bits, level, out):
    return float(wine(["encode", raw, str(rate), "2", str(bits), str(level), out]).split()[1])


def theirs(raw, rate, bits, level, out):
    return child_cpu(["flac", "-s", "-f", f"-{level}", "--no-padding", "--no-seektable",
                      "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                      f"--bps={bits}", f"--sample-rate={rate}", raw, "-o", out])


def main():
    files = corpus()
    size_ours = {l: 0 for l in range(9)}
    size_flac = {l: 0 for l in (0, 5, 8)}
    rows = []
    cpu5, cpuf5 = [], []
    audio_seconds = 60.0 * len(files)
    for kind, rate, bits, raw in files:
        row = [f"{kind} {rate // 1000 if rate % 1000 == 0 else rate / 1000} kHz {bits}-bit"]
        for level in range(9):
            out = raw[:-4] + f".ours{level}.flac"
            ours(raw, rate, bits, level, out)
            sh(["flac", "-t", "-s", out])
            size_ours[level] += os.path.getsize(out)
            row.append(os.path.getsize(out))
        for level in (0, 5, 8):
            out = raw[:-4] + f".flac{level}.flac"
            theirs(raw, rate, bits, level, out)
            size_flac[level] += os.path.getsize(out)
            row.append(os.path.getsize(out))
        rows.append(row)
    # Throughput: paired rounds over the whole corpus, level 5 against flac -5.
    for _ in range(rounds):
        a = b = 0.0
        for kind, rate, bits, raw in files:
            a += ours(raw, rate, bits, 5, raw[:-4] + ".t.flac")
            b += theirs(raw, rate, bits, 5, raw[:-4] + ".t.flac")
        cpu5.append(a)
        cpuf5.append(b)
    print("compressed bytes (levels 0-8 ours, then flac -0 -5 -8):")
    for row in rows:
        print(f"  {row[0]:24s}", " ".join(f"{v:9d}" for v in row[1:]))
    raw_total = sum(os.path.getsize(f[3]) for f in files)
    print("corpus ratio to raw:", " ".join(f"L{l} {size_ours[l] / raw_total:.4f}" for l in range(9)))
    for ol, fl in ((0, 0), (5, 5), (8, 8)):
        print(f"size level {ol} / flac -{fl}: {size_ours[ol] / size_flac[fl]:.4f}")
    med_ours, med_flac = statistics.median(cpu5), statistics.median(cpuf5)
    print(f"throughput level 5: {audio_seconds / med_ours:.0f} s/CPU-s, flac -5: "
          f"{audio_seconds / med_flac:.0f} s/CPU-s, ratio {med_flac / med_ours:.3f}")
    done = wine(["path", "30", w("path-8ch-192k.flac")])
    sh(["flac", "-t", "-s", w("path-8ch-192k.flac")])
    print("sample path 8 ch 192 kHz 24-bit:", done.strip(), "x real time")
    # Ends this prefix's server and the services the runs started in it.
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


main()
