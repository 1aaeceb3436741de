#pragma once

// The controls an audio track's header and a video track's camera sound share: the fader, pan knob, letter
// switches and "Out" picker bound to one audio track, and the track order drops. Each writes through the
// store while it lives and reads the track through the getter its header gives. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace KorvelPodcast {

class ChannelFader;
class PanKnob;
class StudioStore;
class TrackFlag;

namespace TrackHeaderControls {

// The track's fader and meter; `volume` reads the shown level.
ChannelFader* fader(QPointer<StudioStore> store, const Base::UUID& id, std::function<double()> volume,
                    int channels, double height, bool showsValue, QWidget* parent);
// The track's pan knob; `written` runs after each turn.
PanKnob* pan(QPointer<StudioStore> store, const Base::UUID& id, std::function<double()> pan,
             std::function<void()> written, QWidget* parent);
// A click turns the track's `field` over, coalesced by `key` ("armed", "mute", "solo").
void toggles(QAbstractButton& flag, QPointer<StudioStore> store, const Base::UUID& id, const char* key,
             bool PodcastCore::Track::*field);
// A chosen "Out" entry becomes the track's route.
void routes(QComboBox& route, QPointer<StudioStore> store, const Base::UUID& id);
// "Master" and the subgroups, the track's route chosen.
void showRoutes(QComboBox& route, const std::vector<PodcastCore::Subgroup>& subgroups, std::int64_t current);
// The screen reader's names of the level controls, each followed by whose they are.
void nameLevels(ChannelFader& fader, PanKnob& pan, TrackFlag& mute, const QString& which);
// Takes a dragged track grip when the store may edit and the header kind takes it.
void takeDrag(QDragMoveEvent& event, StudioStore* store, bool audioHeader);
// A dropped grip moves its track before or after the header of `audio` or `video`, `height` high.
void takeDrop(QDropEvent& event, StudioStore* store, std::optional<Base::UUID> audio,
              std::optional<std::int64_t> video, double height);

} // namespace TrackHeaderControls

} // namespace KorvelPodcast
