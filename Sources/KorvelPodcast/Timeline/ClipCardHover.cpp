/*
 * Turns what lies under the pointer on a clip card into a cursor shape and a help text, keeping no
 * state between calls. A fade handle is tested first in both functions; without one, the tool
 * decides the cursor and the clip's name is the text.
 */
#include "KorvelPodcast/Timeline/ClipCardHover.hpp"

#include "KorvelPodcast/Widgets/NumberText.hpp"

namespace KorvelPodcast::ClipCardHover {

using PodcastCore::ClipGestureAction;
using PodcastCore::EditTool;

Qt::CursorShape cursor(EditTool tool, std::optional<ClipGestureAction> fade) {
    if (fade)
        return Qt::SizeHorCursor;
    switch (tool) {
    case EditTool::zoom:
        return Qt::CrossCursor;
    case EditTool::trim:
        return Qt::SizeHorCursor;
    case EditTool::selector:
        return Qt::IBeamCursor;
    case EditTool::grabber:
        return Qt::OpenHandCursor;
    case EditTool::smart:
        return Qt::ArrowCursor;
    }
    // Reached only by a value outside the listed tools.
    return Qt::ArrowCursor;
}

QString helpText(const PodcastCore::Clip& clip, const PodcastCore::Clip& shown,
                 std::optional<ClipGestureAction> fade) {
    // At 48,000 frames a second 720 frames give 15 ms; without the cast, integer division would
    // make that 0.
    auto ms = [](std::int64_t frames) {
        return NumberText::shown(static_cast<double>(frames) / 48'000 * 1'000, 3);
    };
    if (fade == ClipGestureAction::fadeIn)
        return QStringLiteral("Fade-in %1 ms · Griff ziehen").arg(ms(shown.fadeIn));
    if (fade == ClipGestureAction::fadeOut)
        return QStringLiteral("Fade-out %1 ms · Griff ziehen").arg(ms(shown.fadeOut));
    return QString::fromStdString(clip.name);
}

} // namespace KorvelPodcast::ClipCardHover
