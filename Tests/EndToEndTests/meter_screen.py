"""What the console window checks share: the one-track tone session they seed and the meters' colours and
bars in a window screenshot read through screen_pixels.

As a program: `meter_screen.py seed SESSION_SEED FOLDER VOLUME_DB` makes the session FOLDER with the
session-seed program, writes ten seconds of a 440-Hz sine at 0.25 (-12 dBFS) on both channels into its media
(sox, 48 kHz float), keeps only the stereo track, 244 px tall (its fader min(244 - 64, 180) = 180 high) at
VOLUME_DB, with the tone as its one clip, and prints the document's path and the tone's, one a line."""
import json
import os
import subprocess
import sys
import uuid

from screen_pixels import rgb, runs


def document_path(folder):
    layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
    return os.path.join(folder, layout["document"])


def seed(session_seed, folder, volume_db):
    subprocess.run([session_seed, folder, os.path.basename(folder)], check=True, stdout=subprocess.DEVNULL)
    asset = str(uuid.uuid4()).upper()
    media = os.path.join(folder, "Media", asset + ".f32")
    subprocess.run(["sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", "-t", "raw",
                    media, "synth", "10", "sine", "440", "vol", "0.25"], check=True)
    path = document_path(folder)
    doc = json.load(open(path))
    stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
    stereo["displayHeight"] = 244
    stereo["volumeDB"] = volume_db
    frames = 480000
    doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 2,
                      "waveform": [0.25] * 64}]
    stereo["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0,
                        "offset": 0, "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
    doc["tracks"] = [stereo]
    json.dump(doc, open(path, "w"))
    return path, media


def ramp(c):
    """A colour of the meters' green-to-yellow ramp."""
    r, g, b = c
    return g > 120 and b < 160 and g > r - 20 and g - b > 40


def master_bar(image):
    """The master's L bar as (left, top, right), or None: the topmost run of ramp colours at least 100 px long
    in the upper half, its top edge 20 px in, and the end of its track (the faint capsule) to the right."""
    _, width, height = image
    for y in range(height // 2):
        for start, end in runs(image, y, ramp):
            if end - start >= 100:
                top = y
                while top > 0 and ramp(rgb(image, start + 20, top - 1)):
                    top -= 1
                right = end
                while right < width and max(rgb(image, right, top + 4)) >= 14:
                    right += 1
                return start, top, right
    return None


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "seed":
        sys.exit("usage: meter_screen.py seed SESSION_SEED FOLDER VOLUME_DB")
    print(*seed(sys.argv[2], sys.argv[3], json.loads(sys.argv[4])), sep="\n")
