#pragma once

// The floating panel where the producer confirms or rejects a change an outside AI proposed, and then
// sees its outcome. It changes nothing itself: both buttons call the command host, which checks again.
// The panel never takes the keyboard on its own, so a Return typed elsewhere cannot confirm a change.
// Main thread only.
//
// ExternalApprovalWindow is a Qt::Tool window shown with WA_ShowWithoutActivating, its keys as window shortcuts.
// ExternalApprovalView builds three pages once; the change rows come from ExternalChangeModel (bounded, texts made
// when asked for); a published work change refills it, the one-second timer only updates expiry, blocked reason and
// buttons. The controller owns the ApprovalGuard and watches the app's input from its creation, so a panel built
// again after "Schließen" is guarded like a reused one; the button stays disabled until the guard arms, so a press
// on it does not even begin.
//
// Return and keypad Enter press the focused button, never a confirming default; with none focused only the outcome's
// "Schließen" answers. The focus starts on the view itself, so no button has it when the panel is activated. Escape
// rejects a waiting plan and closes the outcome; Ctrl+W closes the panel (a waiting plan keeps waiting). present()
// places the panel so that "Ausführen" (widened by clearance) lies under neither the last click nor the pointer, and
// the panel over no menu bar (placement, the least move inside the screen). Every label is plain text and every
// tooltip goes through literalToolTip.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/Date.hpp"
#include "CommandAPI/CommandPlans.hpp"
#include "KorvelPodcast/ExternalAccess/ApprovalGuard.hpp"
#include "CommandAPI/PlanCommands.hpp"
#include "CommandAPI/SequenceCommands.hpp"
#endif

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;
class ExternalPlan;

// The change rows of one plan: at most `shown` rows, texts made when asked for.
class ExternalChangeModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int shown = 500;
    enum Column { timeColumn, stepColumn, descriptionColumn, columnCount_ };

    using QAbstractTableModel::QAbstractTableModel;
    void setPlan(std::shared_ptr<const ExternalPlan> plan);
    const CommandAPI::Commands::PlanChange* change(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::shared_ptr<const ExternalPlan> plan_;
};

class ExternalApprovalView final : public QWidget {
    Q_OBJECT

  public:
    enum class Page { none, waiting, decided };

    static constexpr double frameRate = 48000.0;
    static QColor error() { return QColor::fromRgbF(1, 0.45f, 0.45f, 1); }
    using Clock = std::function<std::int64_t()>;

    // `guard` and `clock` belong to the controller, so they outlive the panels it builds.
    ExternalApprovalView(StudioStore& store, ApprovalGuard& guard, Clock clock, std::function<void()> close,
                         QWidget* parent = nullptr);

    // The pure texts of the content.
    static std::string facts(const ExternalPlan& plan);
    // `undoKeys` as the user's set gives them (`ShortcutHints::undoKeys`).
    static std::string undoNote(const ExternalPlan& plan, const std::string& undoKeys);
    static std::string counts(const CommandAPI::Commands::SequenceStep& step);
    static std::optional<std::string> blocked(const StudioStore& store);
    struct Expiry {
        std::string text;
        bool urgent = false; // orange instead of the secondary colour
        bool operator==(const Expiry&) const = default;
    };
    static Expiry expiry(Base::Date expires, Base::Date now);
    static std::string stateWord(CommandAPI::PlanState state);
    static std::string heading(const ExternalPlan& plan);        // waiting content
    static std::string outcomeHeading(const ExternalPlan& plan); // decided content
    static std::string moreLine(std::size_t changes);            // empty up to `shown` changes

    // Everything from the work model again (a change was published).
    void rebuild();
    // The once-a-second part: expiry, blocked reason and the buttons' states.
    void tick();

    Page page() const { return page_; }
    // "Ausführen" waits for the shown plan to have been seen (the guard's verdict now).
    bool confirmArmed() const;
    ExternalChangeModel& changeModel() { return model_; }
    // The store goes (its members first, while this panel still shows): nothing reads it any more.
    void release();
    QTableView* changeList() const { return list_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void clickedRow(const QModelIndex& index);
    // Return and keypad Enter press the focused button; with none focused only the outcome's "Schließen"
    // answers them, never "Ausführen".
    void pressFocused();
    // What the user sees changed (or came into view): the guard waits again, the focus leaves the buttons.
    void restartGuard();
    void scheduleArming();
    void confirm();
    void rejectPlan();
    void closeNow();
    void fillSteps(const ExternalPlan& plan);
    void fillNotes(const ExternalPlan& plan);

    QPointer<StudioStore> store_;
    std::function<void()> close_;
    Page page_ = Page::none;
    std::shared_ptr<ExternalPlan> shown_;
    ExternalChangeModel model_;
    QTimer timer_;
    ApprovalGuard& guard_;
    Clock clock_;
    QTimer armTimer_;
    std::string seen_; // the content the guard last started on
    bool blockedSeen_ = false;

    QStackedWidget* pages_ = nullptr;
    // waiting
    QLabel* heading_ = nullptr;
    QLabel* clientLine_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* facts_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* steps_ = nullptr;
    QVBoxLayout* stepsLayout_ = nullptr;
    QWidget* listBox_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* more_ = nullptr;
    QWidget* notes_ = nullptr;
    QVBoxLayout* notesLayout_ = nullptr;
    QLabel* undo_ = nullptr;
    QLabel* expiry_ = nullptr;
    QLabel* blocked_ = nullptr;
    QPushButton* reject_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stopExport_ = nullptr;
    QPushButton* confirm_ = nullptr;
    // decided
    QLabel* outcomeSymbol_ = nullptr;
    QLabel* outcome_ = nullptr;
    QLabel* decidedClient_ = nullptr;
    QLabel* decidedSummary_ = nullptr;
    QLabel* jobMessage_ = nullptr;
    QPushButton* closeDecided_ = nullptr;
};

// The controller: builds the panel on first presenting, forgets it when it closes. It holds the guard of
// "Ausführen" and watches every press in the app for it, so a new panel is guarded like a reused one.
class ExternalApprovalWindow final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* title = "Externe KI · Bestätigung";
    static constexpr int width = 560;
    static constexpr int height = 520;
    // How far the confirming button keeps from the places to avoid.
    static constexpr int clearance = 24;

    explicit ExternalApprovalWindow(StudioStore* store);
    ~ExternalApprovalWindow() override;

    // Shows the panel in front without taking the keyboard and asks for attention.
    void present();
    QWidget* window() const { return panel_; }
    ExternalApprovalView* view() const { return view_; }
    const ApprovalGuard& guard() const { return guard_; }
    // Tests hand in their own time.
    void setClock(ExternalApprovalView::Clock clock) { clock_ = std::move(clock); }

    // Where the panel goes: `panel` (global) moved the least so that it lies inside `area`, covers none of
    // `keepClear` (the menu bars) and its `confirm` rectangle (panel coordinates, widened by `clearance`)
    // covers none of `avoid` (the last click, the pointer).
    static QPoint placement(QRect panel, QRect confirm, const QList<QPoint>& avoid, QRect area,
                            const QList<QRect>& keepClear);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowWillClose();
    void placeBesideChat();
    void closeAfterChatChange();

    void placeClear();

    QPointer<StudioStore> store_;
    QPointer<QWidget> panel_;
    QPointer<ExternalApprovalView> view_;
    ApprovalGuard guard_;
    QElapsedTimer steady_;
    ExternalApprovalView::Clock clock_;
    std::optional<QPoint> lastPress_; // global
};

} // namespace KorvelPodcast
