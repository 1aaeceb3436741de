#pragma once

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cstdlib>

namespace AppTest {

// The largest difference of one channel between two images of the same size, and where it is; -1 when the
// sizes differ.
inline int largestDifference(const QImage& a, const QImage& b, QPoint* where) {
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                          std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
            if (d > worst) {
                worst = d;
                *where = QPoint(x, y);
            }
        }
    }
    return worst;
}

} // namespace AppTest
