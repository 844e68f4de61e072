"""Writes ui/sounds/notification.mp3: a soft two-note bell of 1.6 s, 48 kHz, 256 kbit/s.

Run by hand when the sound is to change (needs the `lame` encoder): python3 build/makeNotificationSound.py
"""
import math
import os
import struct
import subprocess
import tempfile
import wave

RATE = 48000
LENGTH_S = 1.6
# (start in seconds, fundamental in Hz): a rising fourth, A5 then D6.
NOTES = [(0.0, 880.0), (0.13, 1174.66)]
# Partials of a small bell: (multiple of the fundamental, relative level, decay time constant in seconds).
PARTIALS = [(1.0, 1.0, 0.42), (2.0, 0.32, 0.22), (3.01, 0.12, 0.12), (4.2, 0.05, 0.07)]


def sample(t: float) -> float:
    value = 0.0
    for start, f in NOTES:
        local = t - start
        if local < 0:
            continue
        attack = min(1.0, local / 0.004)
        for mult, level, tau in PARTIALS:
            value += attack * level * math.exp(-local / tau) * math.sin(2 * math.pi * f * mult * local)
    # The last 0.2 s fade out, so the file ends in silence.
    fade = min(1.0, (LENGTH_S - t) / 0.2)
    return 0.45 * value * fade


def main() -> None:
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, '..', 'ui', 'sounds', 'notification.mp3')
    frames = bytearray()
    for i in range(int(RATE * LENGTH_S)):
        v = max(-1.0, min(1.0, sample(i / RATE)))
        frames += struct.pack('<h', int(v * 32767))
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, 'n.wav')
        with wave.open(wav, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(bytes(frames))
        subprocess.run(['lame', '--quiet', '-b', '256', '--cbr', '-q', '2', wav, target], check=True)


if __name__ == '__main__':
    main()
