#pragma once

// Names from sessions (tracks, chapters, media) as every list, label and tooltip shows them: control
// characters as spaces (BEL and ESC would be drawn as boxes), a track name without a character a reader
// sees as "Spur N", and a right-to-left name isolated so that the times beside it keep their order.

#include <QString>

#include <cstdint>
#include <string>

namespace KorvelPodcast::NameText {

// The name with every control character (C0, DEL, C1, line and paragraph separators) as a space.
QString shown(const std::string& name);
// Whether the text holds a character a reader sees: not only spaces, combining marks, controls or format
// characters.
bool visible(const QString& text);
// A track's name as the lists show it: `shown`, or "Spur N" (N from 1) where nothing of it is visible.
QString track(const std::string& name, int number);
// A video track's name likewise, "Video N" (N its id, as a new video track is named) where nothing shows.
QString videoTrack(const std::string& name, std::int64_t id);
// The text between U+2068 and U+2069 when it holds right-to-left letters, else as it is: a Hebrew or
// Arabic name beside "00:03.000 – 00:03.500" would otherwise turn the times around.
QString isolated(const QString& text);

} // namespace KorvelPodcast::NameText
