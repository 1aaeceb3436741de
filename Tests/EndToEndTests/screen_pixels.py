"""The window checks' reading of a screenshot: its pixels as 8-bit RGB rows (or grey levels) through
ImageMagick's convert, a pixel's colour, a colour or grey level within a tolerance and the runs of a row that
pass a test. An image is the tuple (raw, width, height); a window's screenshot is as wide as the window (the
studio's 1390 unless given), a root screenshot as wide as the screen (1920)."""
import subprocess

STUDIO_WIDTH = 1390
SCREEN_WIDTH = 1920


def load(path, width=STUDIO_WIDTH):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return raw, width, len(raw) // (3 * width)


def load_grey(path, width=SCREEN_WIDTH):
    """The screenshot as one grey level a pixel: raw[y * width + x]."""
    raw = subprocess.run(["convert", path, "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    return raw, width, len(raw) // width


def rgb(image, x, y):
    raw, width, _ = image
    i = 3 * (y * width + x)
    return raw[i], raw[i + 1], raw[i + 2]


def near(colour, target, tolerance):
    """Whether each channel of `colour` lies within `tolerance` of `target`'s."""
    return (abs(colour[0] - target[0]) <= tolerance and abs(colour[1] - target[1]) <= tolerance
            and abs(colour[2] - target[2]) <= tolerance)


def grey(image, x, y, level, tolerance=3):
    """Whether the pixel is the grey `level` within `tolerance` in each channel."""
    return near(rgb(image, x, y), (level, level, level), tolerance)


def matches(image, target, tolerance):
    """Every pixel within `tolerance` of the colour `target` in each channel, as (x, y), row by row."""
    raw, width, _ = image
    r, g, b = target
    return [((i // 3) % width, i // 3 // width) for i in range(0, len(raw) - 2, 3)
            if abs(raw[i] - r) <= tolerance and abs(raw[i + 1] - g) <= tolerance and abs(raw[i + 2] - b) <= tolerance]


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
