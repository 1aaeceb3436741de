"""Where a piece of audio sits in a longer region, for the window checks that find words in an export:
normalised correlation through the FFT (a direct correlation of a 5 s region with each word took minutes on a
loaded machine)."""
import numpy as np


def best_match(region, piece):
    """The highest normalised correlation of piece at any offset of region, and that offset.

    Through the FFT: a direct correlation of a 5 s region with a word costs billions of products, minutes
    under a loaded machine for a whole corpus."""
    n = len(piece)
    if len(region) < n:
        return 0.0, 0
    size = 1 << (len(region) + n - 1).bit_length()
    c = np.fft.irfft(np.fft.rfft(region, size) * np.conj(np.fft.rfft(piece, size)), size)[: len(region) - n + 1]
    squares = np.concatenate(([0.0], np.cumsum(region ** 2)))
    energy = squares[n:] - squares[:-n]
    score = c / np.sqrt(np.maximum(energy, 1e-20) * np.sum(piece ** 2))
    k = int(np.argmax(score))
    return float(score[k]), k
