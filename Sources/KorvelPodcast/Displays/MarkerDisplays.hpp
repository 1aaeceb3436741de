#pragma once

// The markers the silence and filler previews show on the timeline lanes, per track. They stay empty
// until those previews fill them; each publishes only a changed dictionary. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <QObject>

#include <map>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

class SilenceMarkerDisplay final : public QObject {
    Q_OBJECT

  public:
    using Removals = std::map<Base::UUID, std::vector<PodcastCore::EditRange>>;
    const Removals& removals() const { return removals_; }
    void setRemovals(Removals removals);

  signals:
    void changed();

  private:
    Removals removals_;
};

// The store's one, attached by the store itself.
SilenceMarkerDisplay& silenceMarkers(StudioStore& store);

class FillerMarkerDisplay final : public QObject {
    Q_OBJECT

  public:
    struct Spot {
        PodcastCore::EditRange sound; // the spoken filler
        PodcastCore::EditRange cut;   // what its removal cuts
        bool operator==(const Spot&) const = default;
    };
    using Spots = std::map<Base::UUID, std::vector<Spot>>;
    const Spots& spots() const { return spots_; }
    void setSpots(Spots spots);

  signals:
    void changed();

  private:
    Spots spots_;
};

// The store's one, attached by the store itself.
FillerMarkerDisplay& fillerMarkers(StudioStore& store);

} // namespace KorvelPodcast
