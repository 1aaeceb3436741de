/*
 * Binds plain widgets to one audio track by its id instead of holding the track. A value is shown
 * through the caller's getter and goes back as a small change handed to updateTrack under a key
 * such as "volume" or "route". Callbacks hold the store as a QPointer and test it on each call, so
 * one that fires after the store is gone writes nothing. Drags and drops are passed to TrackOrder,
 * whose answer decides between accepting and ignoring the event.
 */
#include "KorvelPodcast/Timeline/TrackHeaderControls.hpp"

#include "KorvelPodcast/Console/ConsoleControls.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Timeline/TrackOrder.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <algorithm>
#include <utility>

namespace KorvelPodcast::TrackHeaderControls {

using PodcastCore::InsertChannel;
using PodcastCore::Track;

ChannelFader* fader(QPointer<StudioStore> store, const Base::UUID& id, std::function<double()> volume,
                    int channels, double height, bool showsValue, QWidget* parent) {
    // The store must be alive during this call, because its transport is read straight away and
    // not inside a callback.
    return new ChannelFader(
        {std::move(volume),
         [store, id](double db) {
             if (store)
                 updateTrack(*store, id, "volume", [db](Track& t) { t.volumeDB = db; });
         }},
        [store, id] {
            if (store)
                resetLevel(*store, InsertChannel::track(id), false);
        },
        store->transport(), InsertChannel::track(id), channels, height,
        [store] {
            if (store)
                store->clearMeterOverloads();
        },
        showsValue, parent);
}

PanKnob* pan(QPointer<StudioStore> store, const Base::UUID& id, std::function<double()> pan,
             std::function<void()> written, QWidget* parent) {
    return new PanKnob(
        {std::move(pan),
         [store, id, written = std::move(written)](double value) {
             if (store)
                 updateTrack(*store, id, "pan", [value](Track& t) { t.pan = value; });
             // Runs after the write, so the callback can read the track's new pan; an empty
             // function is allowed.
             if (written)
                 written();
         }},
        [store, id] {
            if (store)
                resetLevel(*store, InsertChannel::track(id), true);
        },
        parent);
}

// The key is kept as a bare pointer for as long as the button lives, so pass a string literal.
void toggles(QAbstractButton& flag, QPointer<StudioStore> store, const Base::UUID& id, const char* key,
             bool Track::*field) {
    QObject::connect(&flag, &QAbstractButton::clicked, &flag, [store, id, key, field] {
        if (store)
            updateTrack(*store, id, key, [field](Track& t) { t.*field = !(t.*field); });
    });
}

void routes(QComboBox& route, QPointer<StudioStore> store, const Base::UUID& id) {
    // activated comes only from a choice by the user, so setCurrentIndex in showRoutes does not
    // write a route back.
    QObject::connect(&route, &QComboBox::activated, &route, [box = &route, store, id](int index) {
        const std::int64_t chosen = box->itemData(index).toLongLong();
        if (store)
            updateTrack(*store, id, "route", [chosen](Track& t) { t.route = chosen; });
    });
}

void showRoutes(QComboBox& route, const std::vector<PodcastCore::Subgroup>& subgroups, std::int64_t current) {
    route.clear();
    route.addItem(QStringLiteral("Master"), QVariant::fromValue<qlonglong>(0));
    for (const auto& group : subgroups)
        route.addItem(QString::fromStdString(group.name), QVariant::fromValue<qlonglong>(group.id));
    // With subgroups 3 and 7, a route of 7 selects index 2. A route of 5 is not found, findData
    // gives -1 and the box shows "Master", while the track keeps its 5.
    route.setCurrentIndex(std::max(0, route.findData(QVariant::fromValue<qlonglong>(current))));
}

// The suffix is appended as it stands, so it has to bring its own leading blank or separator.
void nameLevels(ChannelFader& fader, PanKnob& pan, TrackFlag& mute, const QString& which) {
    fader.fader()->setAccessibleName(QStringLiteral("Lautstärke") + which);
    pan.setAccessibleName(QStringLiteral("Panorama") + which);
    mute.setAccessibleName(QStringLiteral("Stumm") + which);
}

// Serves drag enter events as well, since QDragEnterEvent derives from QDragMoveEvent.
void takeDrag(QDragMoveEvent& event, StudioStore* store, bool audioHeader) {
    if (store && TrackOrder::accepts(*store, event.mimeData(), audioHeader))
        event.acceptProposedAction();
    else
        event.ignore();
}

void takeDrop(QDropEvent& event, StudioStore* store, std::optional<Base::UUID> audio,
              std::optional<std::int64_t> video, double height) {
    if (store && TrackOrder::drop(*store, event.mimeData(), audio, video, event.position().y(), height))
        event.acceptProposedAction();
    else
        event.ignore();
}

} // namespace KorvelPodcast::TrackHeaderControls
