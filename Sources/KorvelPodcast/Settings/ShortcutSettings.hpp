#pragma once

// The "Shortcuts" page of the settings window and its key recorder. The page lists the 42 commands with
// their chords, switches the preset (asking first when own changes exist), records, switches off and
// restores single commands and shows the chords several commands claim. Every change assigns a new set to
// the store, which stores it, rebuilds its hints and so the menu's keys. The recorder is an application
// event filter that, while active and while its window is the active one, takes the next key press
// (and its ShortcutOverride, so no menu key fires) as a chord; Escape cancels. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"
#include "PodcastCore/Shortcuts/ShortcutPresets.hpp"
#endif

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

class ShortcutRecorder final : public QObject {
    Q_OBJECT

  public:
    // Acts only while `window`'s window is the active window.
    explicit ShortcutRecorder(QWidget* window, QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    bool active = false;
    std::function<void(const PodcastCore::ShortcutChord&)> onChord = [](const PodcastCore::ShortcutChord&) {};
    std::function<void()> onCancel = [] {};

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
};

class ShortcutSettingsView final : public QWidget {
    Q_OBJECT

  public:
    explicit ShortcutSettingsView(StudioStore& store, QWidget* parent = nullptr);

    // The preset's name as the picker, the alert and the focus help show it.
    static std::string presetName(PodcastCore::ShortcutPreset preset);

    void setSearch(const QString& text);
    const std::optional<PodcastCore::ShortcutCommand>& recording() const { return recording_; }
    const std::optional<std::string>& error() const { return error_; }
    ShortcutRecorder& recorder() { return *recorder_; }
    // The open confirmation of a preset switch, if any.
    QMessageBox* confirmation() const { return confirmation_; }
    QComboBox* presetPicker() const { return picker_; }
    // The row of a command, when the search shows it; its children are named "chords", "badge",
    // "conflict", "record" and "menu".
    QWidget* row(PodcastCore::ShortcutCommand command) const;
    QLabel* conflictLines() const { return conflictLines_; }
    QLabel* presetLine() const { return presetLine_; }

    // The page's actions (also what its controls call).
    void choose(PodcastCore::ShortcutPreset preset);
    void apply(PodcastCore::ShortcutPreset preset, bool keep);
    void toggleRecording(PodcastCore::ShortcutCommand command);
    void receive(const PodcastCore::ShortcutChord& chord);
    void disable(PodcastCore::ShortcutCommand command);
    void restore(PodcastCore::ShortcutCommand command);
    void restoreAll();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void rebuildRows();
    // Runs the change on a copy and assigns it; a refusal becomes the error line.
    bool change(const std::function<void(PodcastCore::UserShortcuts&)>& edit);

    QPointer<StudioStore> store_;
    std::optional<PodcastCore::ShortcutCommand> recording_;
    std::optional<std::string> error_;
    QString search_;
    ShortcutRecorder* recorder_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* restoreAll_ = nullptr;
    QLabel* presetLine_ = nullptr;
    QFrame* conflicts_ = nullptr;
    QLabel* conflictLines_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace KorvelPodcast
