#pragma once

// The command assistant as the user sees it in the studio window's side column: the order field with its
// talk button, the key hint, the microphone's status, the speaking line, the notice and reply, the work
// area (the run list, the running view, or the plan, question or failure with their controls and, for a
// plan whose preview step comes first, that preview's list), and the history of the last orders. It keeps
// nothing but the field's focus (a run disables the field; when the focus was in the panel, the run's end
// gives it back to the field, scrolled into view): every change the assistant's displays publish
// schedules one rebuild on the next turn of the event loop, however many arrive. Also here: the running
// view, the assistant's settings section, and the application event filter that makes Alt+Space
// push-to-talk and Escape stop the voice while the panel's window is in front. Main thread only.
//
// It is built by the side column (AutopilotPanels::assistantPanel, filled by the shell) the first time enabled and
// isVisible hold; showing it focuses the order field, prepares an available model and tells turn-taking it shows. A
// rebuild (rebuilds() counts) compares what the work area is drawn from (WorkState) and builds it again only when
// that changed, so a preview list in it keeps its state; a run list of the same shape (AssistantRunList::refill)
// takes the change into its rows, and the history's rows are kept and filled again.
//
// The talk button is one accessible button "Sprechen" whose press action presses and releases untimed; the release
// time is the steady clock when the release arrives. The status lines are NarrelleStatus::mainLine; the settings
// section (AssistantSettingToggle) is built, not placed. AssistantTalkKeys is one application event filter for the
// panel's life, at a key's first delivery, while the panel's window is active with no modal or popup widget: Escape
// while the voice speaks stops it and is consumed; Alt alone (the keypad flag ignored) with Space presses once
// (auto-repeated presses swallowed, auto-repeated releases ignored, since X11 sends release/press pairs while a key
// is held) unless the user's shortcuts bind Alt+Space to an editor action; the next real Space release releases. A
// mouse press outside the order field takes its focus.

#ifndef Q_MOC_RUN
#include "PodcastCore/Assistant/AssistantDialogue.hpp"
#endif

#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

// The edit previews' lists, which live above this folder: each one stands in place of the plan's buttons
// while its step is the plan's preview step. An empty one leaves the buttons.
struct AssistantPreviewLists {
    std::function<QWidget*(StudioStore&, bool alone, QWidget* parent)> pauses;
    std::function<QWidget*(StudioStore&, bool alone, QWidget* parent)> silence;
    std::function<QWidget*(StudioStore&, bool alone, QWidget* parent)> fillers;
    std::function<QWidget*(StudioStore&, QWidget* parent)> speakerFollow;
};

// The command microphone's press and release, the store's own unless a test listens in; the release time
// is in seconds of the steady clock, none for a release without a time.
struct AssistantTalk {
    std::function<void()> pressed;
    std::function<void(std::optional<double>)> released;
    static AssistantTalk of(StudioStore& store);
};

// Seconds of the steady clock now: the time base of the microphone's press and release.
double assistantUptime();

// Whether a live recogniser can run here: the listeners' answer, unless a test decides.
std::function<bool()>& assistantSpeechSupported();
// Whether spoken commands can be used: switched on and a live recogniser on this system.
bool assistantSpeechAvailable(const StudioStore& store);
// The hands-free monitor or the answer window listens.
bool assistantVoiceWaiting(const NarrelleDisplay& voice);

class AssistantTalkButton;
class NarrelleStatus;
class AssistantTalkKeys;

class AssistantPanel final : public QWidget {
    Q_OBJECT

  public:
    AssistantPanel(StudioStore& store, AssistantPreviewLists lists, QWidget* parent = nullptr);
    ~AssistantPanel() override;

    // Return in the order field: runs a shown plan whose text is unchanged (or empty), else reads the text.
    void submit();
    // Escape in the order field: stops the voice, then ends the microphone's turn, then drops what is shown,
    // and once nothing is open leaves the field.
    void escape();
    // Builds the panel from the displays now; force also rebuilds an unchanged work area.
    void rebuild(bool force = false);
    std::int64_t rebuilds() const { return rebuilds_; }

    QLineEdit* field() const { return field_; }
    QWidget* workArea() const { return work_; }
    QWidget* history() const { return historyColumn_; }
    AssistantTalkButton* talkButton() const { return talk_; }
    AssistantTalkKeys* talkKeys() const { return keys_; }
    void setTalk(AssistantTalk talk);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct WorkState;
    void schedule();
    QWidget* buildWork(QWidget* parent);
    QWidget* result(const PodcastCore::AssistantOutcome& outcome, QWidget* parent);
    QWidget* plan(const PodcastCore::AssistantPlan& plan, QWidget* parent);
    QWidget* question(const PodcastCore::AssistantQuestion& question, QWidget* parent);
    QWidget* decisions(QWidget* parent);
    void rebuildHistory();
    bool holdsFocus(QWidget* focus) const;
    void followRun(bool running);

    StudioStore& store_;
    QPointer<QObject> alive_;
    AssistantPreviewLists lists_;
    bool pending_ = false;
    std::int64_t rebuilds_ = 0;
    std::unique_ptr<WorkState> shown_;
    std::optional<std::vector<AssistantHistoryEntry>> shownHistory_;
    bool shownRunning_ = false;
    // A run disables the field, and Qt hands its focus on; the run's end gives it back.
    bool runSeen_ = false;
    bool refocus_ = false;
    QPointer<QWidget> parked_;

    QScrollArea* scroll_ = nullptr;
    QLineEdit* field_ = nullptr;
    AssistantTalkButton* talk_ = nullptr;
    NarrelleStatus* status_ = nullptr;
    QWidget* speaking_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* reply_ = nullptr;
    QLabel* replyText_ = nullptr;
    QVBoxLayout* workSlot_ = nullptr;
    QWidget* work_ = nullptr;
    QLabel* noHistory_ = nullptr;
    QScrollArea* historyScroll_ = nullptr;
    QWidget* historyColumn_ = nullptr;
    struct HistoryRow {
        QPushButton* button = nullptr;
        QLabel* icon = nullptr;
        QLabel* text = nullptr;
        QLabel* message = nullptr;
    };
    std::vector<HistoryRow> historyRows_;
    AssistantTalkKeys* keys_ = nullptr;
};

// The work area while an order runs and no run report is shown: the running line with a spinner, the
// cancel or stop button, and the progress of the export, the transcription or the run.
class AssistantRunning final : public QWidget {
    Q_OBJECT

  public:
    AssistantRunning(StudioStore& store, const std::string& step, QWidget* parent = nullptr);
};

// Push-to-talk with the mouse beside the order field: a press calls the microphone's press once, the release
// its release with the time the release arrived; for assistive technology one button "Sprechen" whose
// action presses and at once releases without a time. Empty while spoken commands are not available.
class AssistantTalkButton final : public QWidget {
    Q_OBJECT

  public:
    AssistantTalkButton(StudioStore& store, QWidget* parent = nullptr);
    void setTalk(AssistantTalk talk) { talk_ = std::move(talk); }
    void refresh();
    // The accessible default action.
    void activate();
    bool pressing() const { return pressing_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    StudioStore& store_;
    AssistantTalk talk_;
    bool pressing_ = false;
};

// The command microphone's status: the main line by phase and purpose (or the model download's progress),
// the stop words, the monitor's note and the microphone's notice.
class NarrelleStatus final : public QWidget {
    Q_OBJECT

  public:
    NarrelleStatus(StudioStore& store, QWidget* parent = nullptr);
    void refresh();
    // The main line's text and whether its dot is the active red one (no dot: none).
    struct Main {
        QString text;
        std::optional<bool> active;
        bool operator==(const Main&) const = default;
    };
    static std::optional<Main> mainLine(const StudioStore& store);

  private:
    StudioStore& store_;
    QWidget* dotLine_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* main_ = nullptr;
    QLabel* plain_ = nullptr;
    QLabel* stopWords_ = nullptr;
    QLabel* monitorNote_ = nullptr;
    QLabel* notice_ = nullptr;
};

// Alt+Space held is push-to-talk and Escape stops the voice, while the panel's window is the active one
// with no modal dialog; also a click outside the panel takes the focus from its order field. One
// application event filter for both; it lives as long as the panel.
class AssistantTalkKeys final : public QObject {
    Q_OBJECT

  public:
    AssistantTalkKeys(StudioStore& store, QWidget* panel, QLineEdit* field);
    ~AssistantTalkKeys() override;
    void setTalk(AssistantTalk talk) { talk_ = std::move(talk); }
    bool held() const { return held_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool inFront() const;
    bool handleKey(QObject* watched, QKeyEvent& event);
    void release(QObject* watched, QMouseEvent& event);

    StudioStore& store_;
    QPointer<QObject> alive_;
    QPointer<QWidget> panel_;
    QPointer<QLineEdit> field_;
    AssistantTalk talk_;
    bool held_ = false;
};

// The assistant's section of the settings: its main switch with the explanation, the spoken commands
// (switch, language, microphone, hands-free listening, answer time, free-form reading) and the voice
// output's settings. Built and tested here; the settings window places it.
class AssistantSettingToggle final : public QWidget {
    Q_OBJECT

  public:
    AssistantSettingToggle(StudioStore& store, std::uint32_t productionOutput, QWidget* parent = nullptr);
    ~AssistantSettingToggle() override;
    void refresh();
    QString speechText() const;
    QString modelText() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    StudioStore& store_;
    QPointer<QObject> alive_;
    bool refreshing_ = false;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* speech_ = nullptr;
    QComboBox* locale_ = nullptr;
    QComboBox* input_ = nullptr;
    QLabel* speechText_ = nullptr;
    QCheckBox* handsFree_ = nullptr;
    QComboBox* answer_ = nullptr;
    QCheckBox* model_ = nullptr;
    QLabel* modelText_ = nullptr;
    QWidget* speechSettings_ = nullptr;
};

} // namespace KorvelPodcast
