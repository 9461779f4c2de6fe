#!/usr/bin/python3
"""Makes the raw PCM sources of the FLAC tests and the table of cases.

Speech comes from espeak-ng, music from fluidsynth playing a small General
MIDI file written here; silence, tones and noise are computed (with a fixed
seed). Each source is interleaved little-endian PCM exactly as the writer
gets it; cases.txt says how each is to be written.
"""
import os
import struct
import subprocess
import sys
import wave

import numpy as np

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(17)
SF2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def midi_file(path):
    # One track, a few notes of piano and strings: enough for real timbres.
    ev = bytearray()

    def delta(t):
        b = [t & 0x7F]
        t >>= 7
        while t:
            b.insert(0, 0x80 | (t & 0x7F))
            t >>= 7
        return bytes(b)

    ev += delta(0) + bytes([0xC0, 0]) + delta(0) + bytes([0xC1, 48])
    notes = [60, 64, 67, 72, 67, 64, 62, 65, 69, 74]
    for n in notes:
        ev += delta(0) + bytes([0x90, n, 90]) + delta(0) + bytes([0x91, n - 12, 70])
        ev += delta(240) + bytes([0x80, n, 0]) + delta(0) + bytes([0x81, n - 12, 0])
    ev += delta(0) + bytes([0xFF, 0x2F, 0])
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(ev)) + ev
    open(path, "wb").write(data)


def wav_samples(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
        width, ch, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
    assert width == 2
    return np.frombuffer(frames, dtype="<i2").reshape(-1, ch).astype(np.int64), rate


def speech():
    subprocess.run(["espeak-ng", "-w", os.path.join(out, "speech.wav"),
                    "Lossless recordings at about half the size, readable after a crash."],
                   check=True)
    return wav_samples(os.path.join(out, "speech.wav"))


def music():
    midi_file(os.path.join(out, "piece.mid"))
    subprocess.run(["fluidsynth", "-ni", "-q", "-r", "44100", "-F", os.path.join(out, "music.wav"),
                    SF2, os.path.join(out, "piece.mid")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wav_samples(os.path.join(out, "music.wav"))


def tone(n, rate, ch, peak, freq=440.0):
    t = np.arange(n) / rate
    cols = [np.sin(2 * np.pi * freq * (1 + 0.25 * c) * t) for c in range(ch)]
    return np.round(np.stack(cols, axis=1) * peak).astype(np.int64)


def noise(n, ch, bits):
    lim = 1 << (bits - 1)
    return rng.integers(-lim, lim, size=(n, ch), dtype=np.int64)


def scale(x, from_bits, to_bits):
    return x << (to_bits - from_bits) if to_bits >= from_bits else x >> (from_bits - to_bits)


def store(name, x, container, valid):
    """x holds samples of `valid` bits; they go in the high bits of the container."""
    x = x << (container - valid)
    if container == 8:
        data = (x + 128).astype(np.uint8).tobytes()
    elif container == 16:
        data = x.astype("<i2").tobytes()
    elif container == 24:
        v = (x & 0xFFFFFF).astype("<u4").tobytes()
        data = b"".join(v[i:i + 3] for i in range(0, len(v), 4))
    else:
        data = x.astype("<i4").tobytes()
    open(os.path.join(out, name + ".raw"), "wb").write(data)


sp, sp_rate = speech()
mu, mu_rate = music()
mu = mu[: mu_rate * 6]

cases = []


def case(name, x, rate, container, valid, level, mode="plain", tag="pcm", mask=0, chunk=4410):
    store(name, x, container, valid)
    cases.append(f"{name}\t{rate}\t{x.shape[1]}\t{container}\t{valid}\t{level}\t{tag}\t"
                 f"0x{mask:X}\t{mode}\t{chunk}")


# name, samples, rate, container bits, valid bits, level, ...
case("silence-8k-mono16", np.zeros((8000, 1), np.int64), 8000, 16, 16, 0)
case("sine-11k-mono8", tone(11025, 11025, 1, 120), 11025, 8, 8, 1, chunk=1001)
case("speech-l3", sp, sp_rate, 16, 16, 3)
case("speech-l8", sp, sp_rate, 16, 16, 8)
case("music-44k-l5", mu, mu_rate, 16, 16, 5)
case("music-44k-l7", mu, mu_rate, 16, 16, 7, chunk=7777)
case("music-24bit-l6", scale(mu, 16, 24) + rng.integers(-40, 40, size=mu.shape), mu_rate, 24,
     24, 6, chunk=9999)
case("noise-48k-24bit-l2", noise(48000, 2, 24), 48000, 24, 24, 2)
case("noise-96k-32bit-l4", noise(20000, 2, 32), 96000, 32, 32, 4, tag="ext", mask=0x3)
case("sine-96k-32bit-l5", tone(30000, 96000, 2, 2**31 - 1), 96000, 32, 32, 5)
case("sine-6ch-48k-l4", tone(24000, 48000, 6, 20000), 48000, 16, 16, 4, tag="ext", mask=0x3F)
case("sine-6ch-sidemask", tone(24000, 48000, 6, 20000), 48000, 16, 16, 5, tag="ext", mask=0x60F)
case("sine-8ch-192k-24bit", tone(40000, 192000, 8, 2**22), 192000, 24, 24, 5, tag="ext",
     mask=0x63F, chunk=19200 * 3)
case("valid24-in-32", scale(mu[:20000], 16, 24) + 3, mu_rate, 32, 24, 5, tag="ext", mask=0x3)
case("valid20-in-24", scale(mu[:20000], 16, 20) - 5, mu_rate, 24, 20, 8, tag="ext", mask=0x3)
case("odd-length-12345", tone(12345, 44100, 2, 9000), 44100, 16, 16, 5, chunk=333)
case("one-sample", np.array([[1234, -4321]], np.int64), 44100, 16, 16, 5)
case("one-sample-8bit", np.array([[-7]], np.int64), 8000, 8, 8, 0)
case("rate-1hz", tone(50, 1, 1, 1000, freq=0.1), 1, 16, 16, 5)
case("rate-655350", noise(6000, 1, 16) // 64, 655350, 16, 16, 5)
case("long-seek-8k", np.concatenate([tone(8000 * 25, 8000, 1, 3000)]), 8000, 16, 16, 1)
case("rest-resumed", mu, mu_rate, 16, 16, 5, mode="rest")
case("live-cut", mu, mu_rate, 16, 16, 5, mode="cut", chunk=4410)
case("refused-frame", mu[: mu_rate * 2], mu_rate, 16, 16, 5, mode="fail")

with open(os.path.join(out, "cases.txt"), "w") as f:
    f.write("# name rate channels container valid level tag mask mode chunk\n")
    f.write("\n".join(cases) + "\n")
print(f"{len(cases)} cases in {out}")
