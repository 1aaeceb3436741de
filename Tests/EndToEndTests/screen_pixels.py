"""The window checks' reading of a screenshot: its pixels as 8-bit RGB rows through ImageMagick's convert, a
pixel's colour, a grey level within a tolerance and the runs of a row that pass a test. An image is the tuple
(raw, width, height); a window's screenshot is as wide as the window (the studio's 1390 unless given), a root
screenshot as wide as the screen (1920)."""
import subprocess

STUDIO_WIDTH = 1390
SCREEN_WIDTH = 1920


def load(path, width=STUDIO_WIDTH):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return raw, width, len(raw) // (3 * width)


def rgb(image, x, y):
    raw, width, _ = image
    i = 3 * (y * width + x)
    return raw[i], raw[i + 1], raw[i + 2]


def grey(image, x, y, level, tolerance=3):
    """Whether the pixel is the grey `level` within `tolerance` in each channel."""
    return all(abs(c - level) <= tolerance for c in rgb(image, x, y))


def runs(image, y, test):
    """The runs of row y whose pixels' colours pass `test`, left to right, as (first x, x after the last)."""
    _, width, _ = image
    x = 0
    while x < width:
        if test(rgb(image, x, y)):
            start = x
            while x < width and test(rgb(image, x, y)):
                x += 1
            yield start, x
        x += 1
