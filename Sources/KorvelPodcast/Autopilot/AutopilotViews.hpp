#pragma once

// The autopilot's views: the sheet "Auto-Produktion" in which a run is set up, started, followed and
// cancelled; the presenters that show it (and the review sheet) while the autopilot display asks; and the
// studio window's side column that switches between the transcript panel and the inspector.
// None of them edits the session: the sheet hands its preset, track order and folder to the store's run.
//
// StudioView puts AutopilotSidebar in the inspector slot (the inspector is its fallback content) and attaches
// presentAutopilotSheets; both take one AutopilotPanels value where the transcript panel, the assistant panel, the
// review sheet and the quality report plug in (left empty: a placeholder, "Review" disabled, an empty report place).
// "Export anzeigen" asks org.freedesktop.FileManager1 on the session bus to show a plain, non-executable file, and
// only the folder of anything else.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"
#endif

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPalette;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;
class StudioStore;

// What later features hand in. Each left empty keeps its place: the sidebar shows a placeholder for the
// transcript panel, "Review" stays disabled and the sheet's report place stays empty.
struct AutopilotPanels {
    std::function<QWidget*(StudioStore&, QWidget* parent)> transcriptPanel;
    // The assistant panel, built the first time the assistant is shown.
    std::function<QWidget*(StudioStore&, QWidget* parent)> assistantPanel;
    std::function<QDialog*(StudioStore&, QWidget* parent)> reviewSheet;
    // The quality report of the session's last run, with its pending review marker count.
    std::function<QWidget*(StudioStore&, QWidget* parent)> qualityReport;
    // Why "Review" is disabled and what the transcript's place says meanwhile (the shell's one table).
    QString reviewUnavailable;
    QString transcriptUnavailable;
};

namespace AutopilotText {
// " · Ziel −16,0 LUFS": one decimal, written as every shown number is.
std::string target(double lufs);
// N decimals in the studio's German number form (NumberText::shown): "0,66", "−2,5".
std::string fixed(double value, int decimals);
} // namespace AutopilotText

// "Export anzeigen": an existing regular, non-executable file is shown selected in the file manager
// (org.freedesktop.FileManager1.ShowItems); anything else only opens its folder. Nothing is ever opened
// or run. Returns the URI shown and whether it was the file itself.
struct RevealTarget {
    std::string uri;
    bool item = false;
};
RevealTarget revealTarget(const std::string& path);
void revealInFileManager(const std::string& path);

class AutopilotSheet final : public QDialog {
    Q_OBJECT

  public:
    AutopilotSheet(StudioStore& store, const AutopilotPanels& panels, QWidget* parent);

    const PodcastCore::ShowPreset& preset() const { return preset_; }
    const std::set<Base::UUID>& selected() const { return selected_; }
    // The mono tracks with clips, in session order: the only ones the sheet lists.
    std::vector<Base::UUID> voices() const;
    // The chosen voices in session order, the reference first.
    std::vector<Base::UUID> trackOrder() const;
    std::string exportFolder() const;

    // Pulls every control from the state, the display and the store (signals blocked).
    void refresh();
    // Escape and closing: only while no run is in progress.
    void reject() override;

  private:
    void choosePreset(int index);
    void rebuildVoices();
    void start();
    void closeOrCancel();
    void chooseFolder();
    // The sheet's sections, top to bottom.
    void buildTitle(QVBoxLayout* column, QWidget* content);
    void buildPresetRow(QVBoxLayout* column, QWidget* content);
    QWidget* buildVoices(QWidget* content);
    QVBoxLayout* buildStages(QWidget* content);
    void buildThresholds(QVBoxLayout* column, QWidget* content);
    void buildFolderRow(QVBoxLayout* column, QWidget* content);
    void buildRunState(QVBoxLayout* column, QWidget* content);
    void buildButtons(QVBoxLayout* outer, QScrollArea* scroll, const QPalette& dark);

    StudioStore& store_;
    AutopilotPanels panels_;
    // Unregistered only while the store lives: a sheet still waiting for its deletion may outlive it at quit.
    PodcastCore::ShowPreset preset_;
    std::set<Base::UUID> selected_;
    std::optional<Base::UUID> reference_;
    std::optional<std::string> outputDirectory_;
    std::vector<Base::UUID> shownVoices_;

    QComboBox* presetPicker_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* voicesColumn_ = nullptr;
    QPushButton* import_ = nullptr;
    QVBoxLayout* voiceList_ = nullptr;
    std::map<Base::UUID, QCheckBox*> voiceSwitches_;
    QLabel* noVoices_ = nullptr;
    QComboBox* referencePicker_ = nullptr;
    std::map<PodcastCore::AutopilotStageKind, QCheckBox*> stageSwitches_;
    std::map<PodcastCore::AutopilotStageKind, QLabel*> stageMarks_;
    std::map<PodcastCore::AutopilotStageKind, QProgressBar*> stageSpinners_;
    QComboBox* language_ = nullptr;
    QWidget* thresholds_ = nullptr;
    QWidget* thresholdBox_ = nullptr;
    std::vector<std::pair<QSlider*, QLabel*>> thresholdRows_;
    QLabel* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* stageNotes_ = nullptr;
    QPushButton* speechSettings_ = nullptr;
    QWidget* reportSlot_ = nullptr;
    QWidget* report_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* start_ = nullptr;
};

// The autopilot's two sheets over `parent`'s window, each with a presenter of its own: the sheet while the
// display is presented, the review sheet (once that sheet exists) while the display asks for it. However the
// review sheet closes, the display's flag follows.
struct AutopilotPresenters {
    SheetPresenter<AutopilotSheet>* sheet = nullptr;
    SheetPresenter<QDialog>* review = nullptr; // none without a review sheet
};
AutopilotPresenters presentAutopilotSheets(StudioStore& store, const AutopilotPanels& panels, QWidget* parent);

// The studio window's side column: "Transkript" and "Review" above one content area that shows the
// transcript panel while the display's showTranscript holds, else the inspector it was given.
class AutopilotSidebar final : public QWidget {
    Q_OBJECT

  public:
    enum class Content { assistant, transcript, inspector };
    // The precedence of the content: an open assistant panel, then the transcript, then the inspector.
    static Content choose(bool assistantEnabled, bool assistantVisible, bool showTranscript);

    AutopilotSidebar(StudioStore& store, QWidget* inspector, AutopilotPanels panels, QWidget* parent);

    Content content() const { return content_; }
    QWidget* inspector() const { return inspector_; }
    // The transcript panel (or its placeholder when none is handed in) once it was first shown.
    QWidget* transcript() const { return transcript_; }
    // The assistant panel once it was first shown.
    QWidget* assistant() const { return assistant_; }

    // The narrowest and widest the column gets; between them it is as wide as its shown panel needs.
    static constexpr int narrowest = 245;
    static constexpr int widest = 370;
    // The width the shown panel's content needs (its scroll area's content, scroll bar and margins).
    int neededWidth() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void fitContent();

    StudioStore& store_;
    AutopilotPanels panels_;
    Content content_ = Content::inspector;
    std::optional<Content> shownContent_; // the content shown last, to tell a swap
    QWidget* inspector_ = nullptr;
    QWidget* transcript_ = nullptr;
    QWidget* assistant_ = nullptr;
    QVBoxLayout* area_ = nullptr;
    QPushButton* transcriptButton_ = nullptr;
    QPushButton* reviewButton_ = nullptr;
    QPushButton* assistantButton_ = nullptr;
};

} // namespace KorvelPodcast
