#!/usr/bin/env python3
"""Writes demo-phrase.mid: a short phrase for the offline renderer (format 1, two tracks,
480 ticks per quarter, 120 bpm slowing to 100 bpm for the final chord)."""
import sys
from pathlib import Path

from smf import midi_file, tempo, track

PPQ = 480
conductor = [(0, tempo(120)), (PPQ * 8, tempo(100))]

notes = []
def note(start_beats, length_beats, pitch, velocity=100, channel=0):
    on = int(start_beats * PPQ)
    off = int((start_beats + length_beats) * PPQ)
    notes.append((off, bytes([0x80 | channel, pitch, 0])))
    notes.append((on, bytes([0x90 | channel, pitch, velocity])))

# A small arpeggio over A minor and F major, then a held chord.
melody = [57, 60, 64, 69, 65, 69, 72, 77]
for i, pitch in enumerate(melody):
    note(i * 0.5, 0.45, pitch)
note(4, 1.5, 45)
note(5.5, 1.5, 41)
for pitch in (57, 60, 64, 69):
    note(8, 3, pitch, 90)

data = midi_file(1, PPQ, [track(conductor), track(notes)])
out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("demo-phrase.mid")
out.write_bytes(data)
