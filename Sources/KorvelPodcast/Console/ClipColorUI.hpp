#pragma once

// The clip colour controls: a palette button whose popover offers the nine swatches, and the same choice as
// a menu for context menus. Both colour one clip, or (without a clip) a track with all of its clips.
//
// Both read the store's session and commit one keyless undo step through setClipColor (ClipColorCommands.cpp).

#include "PodcastCore/Session/AudioTimeline.hpp"

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <optional>

class QMenu;

namespace KorvelPodcast {

class StudioStore;

// The palette entry as a colour (sRGB, opaque).
QColor clipPaletteColor(std::int64_t id);

class ClipColorButton final : public QToolButton {
    Q_OBJECT

  public:
    ClipColorButton(StudioStore& store, PodcastCore::Track track, std::optional<Base::UUID> clipID,
                    QWidget* parent);
    // The host's copy of the track (and the clip it shows) after a change of the session.
    void setTrack(PodcastCore::Track track, std::optional<Base::UUID> clipID);
    const PodcastCore::Track& track() const { return track_; }
    // The clip's own colour, else the track's.
    std::int64_t selected() const;
    bool isOpen() const { return popover_ != nullptr; }
    // The shown popover, none while closed.
    QFrame* popover() const { return popover_; }
    // The tint of the palette symbol: white for neutral, else the colour brightened by 0.48.
    static QColor tint(std::int64_t id);

  private:
    void toggle();
    void choose(std::int64_t id);
    void refresh();

    QPointer<StudioStore> store_;
    PodcastCore::Track track_;
    std::optional<Base::UUID> clipID_;
    QPointer<QFrame> popover_;
};

// "Spurclips färben" (no clip) or "Clipfarbe": one entry per palette colour, none marked.
QMenu* clipColorMenu(StudioStore& store, const Base::UUID& trackID, std::optional<Base::UUID> clipID,
                     QWidget* parent);

// A clip's palette colour, or (no clip) the track's and all its clips', one undo step
// (Console/ClipColorCommands).
void setClipColor(StudioStore& store, const Base::UUID& trackID, const std::optional<Base::UUID>& clipID,
                  std::int64_t color);

} // namespace KorvelPodcast
