#pragma once

// The pointer's cursor and help text over a clip card, chosen by the tool and the fade handle under it.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <QString>
#include <Qt>

#include <optional>

namespace KorvelPodcast::ClipCardHover {

// A hovered fade handle resizes left-right; otherwise the tool's own cursor.
Qt::CursorShape cursor(PodcastCore::EditTool tool, std::optional<PodcastCore::ClipGestureAction> fade);
// Over a fade handle its length in milliseconds from `shown`; otherwise the name of `clip`.
QString helpText(const PodcastCore::Clip& clip, const PodcastCore::Clip& shown,
                 std::optional<PodcastCore::ClipGestureAction> fade);

} // namespace KorvelPodcast::ClipCardHover
