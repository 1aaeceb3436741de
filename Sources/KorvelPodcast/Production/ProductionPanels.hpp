#pragma once

// The version snapshots' and the edit groups' tabs of the production window. Each is made afresh when its
// tab is shown, so its local state (the snapshot name and selection, the group form) starts empty.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#endif

#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

class VersionsPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit VersionsPanel(StudioStore& store, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QListWidget* list() const { return list_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* restoreButton() const { return restore_; }

  private:
    void refresh();
    void refreshButtons();
    std::optional<Base::UUID> selection() const;

    StudioStore& store_;
    QLineEdit* name_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* restore_ = nullptr;
};

class GroupsPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit GroupsPanel(StudioStore& store, QWidget* parent = nullptr);

    // The list's buttons: "Neue Gruppe" first, then one per group.
    QVBoxLayout* groupButtons() const { return groups_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* saveButton() const { return save_; }
    QLineEdit* nameField() const { return name_; }
    QCheckBox* enabledBox() const { return enabled_; }
    QCheckBox* lockedBox() const { return locked_; }
    // The track toggles, audio first, then video, in session order.
    QVBoxLayout* trackToggles() const { return tracks_; }
    const std::optional<Base::UUID>& loaded() const { return id_; }

  private:
    void refresh();
    void rebuildTracks();
    void newGroup();
    void load(const Base::UUID& id);
    void save();
    void remove();

    StudioStore& store_;
    std::optional<Base::UUID> id_;
    std::set<Base::UUID> audio_;
    std::set<std::int64_t> video_;
    QVBoxLayout* groups_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* locked_ = nullptr;
    QVBoxLayout* tracks_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace KorvelPodcast
