#pragma once

// Readouts whose digits change while they run keep the width of their template: the same text with every
// digit a "0", laid out invisibly under the live text. Shared by the meters, the clock and the diagnostics.

#include <QString>

namespace KorvelPodcast::LiveReadout {
// Every character whose first code point has a Unicode numeric type becomes "0"; the rest stays.
QString templateText(const QString& text);
} // namespace KorvelPodcast::LiveReadout
