#!/usr/bin/env bash
# A HEIC still tagged Adobe RGB, written by python3 through the system's libheif (its HEVC encoder, lossless,
# the Ghostscript a98.icc embedded), imported as a new user would: the app starts from an empty HOME with no
# argument, "Anlegen" makes "Neue Session", the "Video" menu's "Videoeditor anzeigen" switches video on,
# "Grafik-Overlay importieren …" takes the HEIC typed into the panel; Ctrl+S saves. The still the session
# stored has its red, green, blue, white and grey patches as ImageMagick (Little CMS) converts the file's
# pixels from that profile to sRGB (within 3 code values), not the file's own numbers read as sRGB.
# libheif is opened at the first HEIC, not at start: until the import the app's process maps neither libheif
# nor its codecs (x265, de265, dav1d, aom; /proc/PID/maps), after it all five.
# Usage: video_still_heic.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert python3
harness_start "$artifacts"
icc=/usr/share/color/icc/ghostscript
[ -f "$icc/a98.icc" ] && [ -f "$icc/srgb.icc" ] || { echo "SKIP: no Ghostscript colour profiles"; exit 77; }

still="$HARNESS_TMP/Tafel.heic"
python3 - "$still" "$icc/a98.icc" <<'PY'
import ctypes, ctypes.util, sys
path, profile = sys.argv[1], open(sys.argv[2], "rb").read()
heif = ctypes.CDLL(ctypes.util.find_library("heif") or "libheif.so.1")
class Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("subcode", ctypes.c_int), ("message", ctypes.c_char_p)]
for name in ("heif_context_get_encoder_for_format", "heif_encoder_set_lossless", "heif_encoder_set_parameter_string",
             "heif_image_create", "heif_image_add_plane", "heif_image_set_raw_color_profile",
             "heif_context_encode_image", "heif_context_write_to_file"):
    getattr(heif, name).restype = Error
heif.heif_context_alloc.restype = heif.heif_image_get_plane.restype = ctypes.c_void_p
def ok(error):
    if error.code:
        sys.exit("libheif: " + error.message.decode())
HEVC, RGB, INTERLEAVED_RGB, INTERLEAVED = 1, 1, 10, 10
width, height = 320, 180
# Four columns of red, green, blue and white over a grey band, as the PNG still check has them.
patches = [(0xE0, 0x20, 0x20), (0x20, 0xC0, 0x40), (0x30, 0x40, 0xD0), (0xF0, 0xF0, 0xF0)]
context = ctypes.c_void_p(heif.heif_context_alloc())
encoder, image = ctypes.c_void_p(), ctypes.c_void_p()
ok(heif.heif_context_get_encoder_for_format(context, HEVC, ctypes.byref(encoder)))
ok(heif.heif_encoder_set_lossless(encoder, 1))
ok(heif.heif_encoder_set_parameter_string(encoder, b"chroma", b"444"))
ok(heif.heif_image_create(width, height, RGB, INTERLEAVED_RGB, ctypes.byref(image)))
ok(heif.heif_image_add_plane(image, INTERLEAVED, width, height, 8))
stride = ctypes.c_int()
plane = heif.heif_image_get_plane(image, INTERLEAVED, ctypes.byref(stride))
for y in range(height):
    row = bytes(c for x in range(width)
                for c in ((0x80, 0x80, 0x80) if y >= height // 2 else patches[x * 4 // width]))
    ctypes.memmove(plane + y * stride.value, row, len(row))
ok(heif.heif_image_set_raw_color_profile(image, b"prof", profile, len(profile)))
ok(heif.heif_context_encode_image(context, image, encoder, None, None))
ok(heif.heif_context_write_to_file(context, path.encode()))
PY
[ -s "$still" ] || harness_fail "no HEIC still"
# ImageMagick reads the HEIC's pixels without their profile; the same profile assigned, then sRGB.
convert "$still" "$HARNESS_TMP/pixels.png" &&
    convert "$HARNESS_TMP/pixels.png" -profile "$icc/a98.icc" -profile "$icc/srgb.icc" "$HARNESS_TMP/srgb.png" ||
    harness_fail "ImageMagick made no reference"

check=$(cat <<'PY'
import json, os, subprocess, sys
folder, reference, pixels = sys.argv[1:4]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
stills = [a for a in session["video"]["assets"] if a.get("stillImage")]
assert len(stills) == 1, session["video"]["assets"]
assert (stills[0]["width"], stills[0]["height"]) == (320, 180), stills[0]
def rgb(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
stored, want, own = rgb(os.path.join(folder, "Video", stills[0]["filename"])), rgb(reference), rgb(pixels)
def at(raw, x, y):
    i = (y * 320 + x) * 3
    return tuple(raw[i:i + 3])
far = 0
for (x, y) in ((40, 45), (120, 45), (200, 45), (280, 45), (160, 135)):
    got, ref, file = at(stored, x, y), at(want, x, y), at(own, x, y)
    assert max(abs(a - b) for a, b in zip(got, ref)) <= 3, ("stored", got, "ImageMagick", ref, "file", file)
    far = max(far, max(abs(a - b) for a, b in zip(file, ref)))
# The profile matters: the file's own numbers read as sRGB lie far off.
assert far > 20, far
print("stored", [at(stored, x, 45) for x in (40, 120, 200, 280)], "ImageMagick", [at(want, x, 45) for x in (40, 120, 200, 280)])
PY
)

# libheif and its codecs in the app's address space, on one line.
heif_libraries() { grep -oE 'lib(heif|x265|de265|dav1d|aom)\.so' "/proc/$HARNESS_APP/maps" | sort -u | tr '\n' ' '; }

harness_app "$app"
harness_create_session
[ -z "$(heif_libraries)" ] || harness_fail "a new session maps libheif: $(heif_libraries)"
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"
harness_video_menu 2 3-video-on
# With video on and no movie in (the first Down marks the first item): the magnetic link, "Multicam-Schnittliste …", "Videovorschau als
# Fenster …", "Videoeditor anzeigen", "Video importieren …", "Videospur hinzufügen", "Grafik-Overlay
# importieren …".
harness_video_menu 7 4-graphic-import
harness_panel_type "$still"
sleep 3
harness_shot 5-imported
[ "$(heif_libraries)" = "libaom.so libdav1d.so libde265.so libheif.so libx265.so " ] ||
    harness_fail "the HEIC import did not open libheif: $(heif_libraries)"

harness_save_until "$check" 6-saved "the HEIC still in sRGB" "$place" "$HARNESS_TMP/srgb.png" "$HARNESS_TMP/pixels.png"
echo "$saved"
echo "PASS"
