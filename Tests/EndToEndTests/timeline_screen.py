"""What the timeline checks share in a screenshot of the studio window: the clip cards' neutral colour and the
widest card, read through screen_pixels."""
from screen_pixels import near, rgb, runs

NEUTRAL = (61, 61, 64)


def neutral(colour):
    """A card's fill in the neutral clip colour."""
    return near(colour, NEUTRAL, 2)


def widest_card(image):
    """The top row of the widest card as (left, top, width), or None: the first run of the neutral colour over
    100 px wide, from top to bottom, unless a later one is more than 2 px wider."""
    _, _, height = image
    best = None
    for y in range(height):
        for start, end in runs(image, y, neutral):
            if end - start > 100 and (best is None or end - start > best[2] + 2):
                best = (start, y, end - start)
    return best


def card_ink(colour):
    """A card's fill or its waveform (the centre line and the light grey ink)."""
    r, g, b = colour
    return neutral(colour) or (r >= 58 and abs(r - g) <= 4 and abs(b - r) <= 8)


def card_height(image, x, top):
    """How far the card whose top row is at `top` reaches down in column x, its waveform counted."""
    _, _, height = image
    bottom = top
    while bottom + 1 < height and card_ink(rgb(image, x, bottom + 1)):
        bottom += 1
    return bottom - top + 1


def ruler_scale(image, y=350):
    """The time ruler's origin and pixels per second in a root screenshot of the studio at the screen's
    origin: its first two ticks (grey, two seconds apart) in row y."""
    ticks = [x for x in range(200, 1100) if rgb(image, x, y)[0] > 70 and rgb(image, x, y)[0] == rgb(image, x, y)[2]]
    assert len(ticks) >= 2, "no ruler ticks"
    return ticks[0], (ticks[1] - ticks[0]) / 2.0
