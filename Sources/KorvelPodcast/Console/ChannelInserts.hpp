#pragma once

// The insert column of one mixer channel: four rows of slot number, slot surface and, for a filled slot,
// a bypass button, each with the slot's context menu and the plug-in menu of the catalog. It keeps no state
// of its own and rebuilds its rows only when its snapshot (slots, form, editing permission) changes.
//
// The bypass button is made when the slot first holds an insert; the snapshot leaves out the slots' state bytes.
// fillPluginMenu fills format and category submenus on aboutToShow and doubles "&" in titles; slot tooltips are
// escaped plain text. It reads the store's catalog and scan.

#ifndef Q_MOC_RUN
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace KorvelPodcast {

class PluginSlotSurface;
class StudioStore;

struct ChannelInsertsContent {
    PodcastCore::InsertChannel channel;
    bool compact = false;
    std::vector<std::optional<PodcastCore::PluginInsert>> filled; // per slot; "slots" is Qt's macro
    bool canEdit = false;
    bool operator==(const ChannelInsertsContent&) const = default;

    static ChannelInsertsContent of(const StudioStore& store, const PodcastCore::InsertChannel& channel,
                                    bool compact);
};

// The plug-in menu of a slot: VST3 then AU, categories, vendor submenus from 26 entries. Submenus fill
// when they are about to show.
void fillPluginMenu(QMenu& menu, StudioStore& store, const PodcastCore::InsertChannel& channel,
                    std::int64_t slot);
// The slot's context menu in its order.
void fillSlotMenu(QMenu& menu, StudioStore& store, const PodcastCore::InsertChannel& channel,
                  std::int64_t slot, bool filled);
// The label of a catalog entry in the plug-in menu, "&" doubled.
QString pluginMenuLabel(const PluginDescriptor& descriptor);
// The vendor submenu titles of a category's entries, in code-point order.
std::vector<std::string> pluginMenuVendors(const std::vector<PluginDescriptor>& entries);

class ChannelInserts final : public QWidget {
    Q_OBJECT

  public:
    ChannelInserts(StudioStore& store, const PodcastCore::InsertChannel& channel, bool compact,
                   QWidget* parent = nullptr);

    void setCompact(bool compact);
    const ChannelInsertsContent& content() const { return content_; }
    int rebuilds() const { return rebuilds_; }
    PluginSlotSurface* surface(std::int64_t slot) const;
    // The slot's bypass button, hidden while the slot is empty.
    QToolButton* bypassButton(std::int64_t slot);
    // The context menu of a row as it would open.
    std::unique_ptr<QMenu> slotMenu(std::int64_t slot);

  private:
    void refresh();
    void apply();

    QPointer<StudioStore> store_;
    PodcastCore::InsertChannel channel_;
    ChannelInsertsContent content_;
    int rebuilds_ = 0;
    std::vector<QLabel*> numbers_;
    std::vector<PluginSlotSurface*> surfaces_;
    std::vector<QHBoxLayout*> lines_;
    std::vector<QToolButton*> bypass_;
};

} // namespace KorvelPodcast
