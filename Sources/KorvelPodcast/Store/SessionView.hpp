#pragma once

// The open session as views read it: the session, its revision and whether it may be edited now, with a
// signal for each. A companion the store owns; a view that shows the session but edits it only through the
// features' commands takes this (and StudioSelection) instead of the whole store. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>

#include <cstdint>

namespace KorvelPodcast {

class StudioStore;

class SessionView final : public QObject {
    Q_OBJECT

  public:
    // Follows `store`, which owns it.
    explicit SessionView(StudioStore& store);
    SessionView(const SessionView&) = delete;
    SessionView& operator=(const SessionView&) = delete;

    const PodcastCore::Session& session() const;
    // Counts every published session, equal or not.
    std::int64_t revision() const;
    // The store's canEdit(): no job, recording, start-up scan or foreign hold in the way.
    bool canEdit() const;
    // Two of what canEdit() reads, for controls that stay usable while recording.
    bool isBusy() const;
    bool heldByAssistant() const;
    // The store the features' commands take; a view hands it on and reads nothing through it.
    StudioStore& store() const { return store_; }

  signals:
    void sessionChanged();
    // Something canEdit() reads was written (busy, recording, the start-up, the assistant's hold).
    void editableChanged();

  private:
    StudioStore& store_;
};

} // namespace KorvelPodcast
