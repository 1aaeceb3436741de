/*
 * Keeps the state the assistant shows and tells listeners about it through changed(). Most setters
 * of AssistantDisplay go through publish(), while changeReport and changeDialogue edit in place
 * and emit once afterwards. Switching the assistant off also hides its panel, which passes the
 * flag to the four previews and stops the speech. A run's report is built from the plan, filled in
 * by position and cut short by endEarly(). Progress values may come from another thread:
 * reporter() queues them to the application's thread, where take() filters them.
 */
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include "Platform/Settings/SettingsStore.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace KorvelPodcast {

// ---- run report ----

AssistantRunReport::AssistantRunReport(const PodcastCore::AssistantPlan& plan) : text(plan.text) {
    // The id is the line's position. set() finds entries by position and endEarly() compares ids,
    // so both rely on the entries keeping this order.
    for (std::size_t i = 0; i < plan.lines.size(); ++i)
        entries.push_back({static_cast<std::int64_t>(i), plan.lines[i], State::pending, std::nullopt});
}

void AssistantRunReport::set(std::int64_t index, State state, std::optional<std::string> result) {
    if (index < 0 || index >= static_cast<std::int64_t>(entries.size()))
        return;
    entries[static_cast<std::size_t>(index)].state = state;
    entries[static_cast<std::size_t>(index)].result = std::move(result);
}

void AssistantRunReport::endEarly(std::int64_t index, Phase to, std::string text,
                                  const std::vector<PodcastCore::AssistantStep>& steps) {
    // With four entries and four steps, index 2 marks entries 2 and 3 notRun and puts steps 2 and
    // 3 into rest; the entries before it keep their state and result.
    for (auto& entry : entries)
        if (entry.id >= index) {
            entry.state = State::notRun;
            entry.result.reset();
        }
    phase = to;
    message = std::move(text);
    // The clamp keeps the iterator inside steps: a negative index takes them all, one past the end
    // leaves rest empty.
    auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::ssize(steps)));
    rest.assign(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end());
}

// ---- progress ----

void AssistantProgressDisplay::setActive(bool value) {
    active_ = value;
    emit changed();
}

void AssistantProgressDisplay::setFraction(std::optional<double> value) {
    fraction_ = value;
    emit changed();
}

void AssistantProgressDisplay::setStopRequested(bool value) {
    stopRequested_ = value;
    emit changed();
}

std::function<void(double)>
AssistantProgressDisplay::reporter(const std::shared_ptr<AutopilotCore::PipelineCancellation>& token) {
    // A queued report may run after the display is gone, so it holds a QPointer and tests it just
    // before the call.
    QPointer<AssistantProgressDisplay> self(this);
    // Only the address is compared; the token is not kept alive by its reports.
    const AutopilotCore::PipelineCancellation* identity = token.get();
    return [self, identity](double value) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, identity, value] {
                if (self)
                    self->take(identity, value);
            },
            Qt::QueuedConnection);
    };
}

void AssistantProgressDisplay::take(const AutopilotCore::PipelineCancellation* token, double value) {
    // A report made for another token is dropped, as is one that arrives after the token was
    // cleared. With 0.4 shown, 0.3 is then ignored and 0.5 taken.
    if (!cancellation || cancellation.get() != token)
        return;
    // NaN is neither above nor equal to anything, so it only counts as a step's first value.
    if (!fraction_ || value >= *fraction_)
        setFraction(value);
}

// ---- the display ----

namespace {

bool storedEnabled(const Platform::SettingsStore& settings) {
    // The match is exact, so another spelling such as "FALSE" reads as on.
    auto text = settings.text(AssistantDisplay::enabledKey);
    if (text && (*text == "false" || *text == "0"))
        return false;
    return true;
}

} // namespace

AssistantDisplay::AssistantDisplay(Platform::SettingsStore& settings, SpeechEngineFactory speechEngines,
                                   std::shared_ptr<const MicrophonePermission> microphone)
    : voice(settings, std::move(microphone)), speech(settings, std::move(speechEngines)), settings_(settings),
      enabled_(storedEnabled(settings)) {}

AssistantDisplay::~AssistantDisplay() = default;

template <class T> void AssistantDisplay::publish(T& field, T value) {
    // Assigned before the signal, so a handler of changed() already reads the new value.
    field = std::move(value);
    emit changed();
}

void AssistantDisplay::setEnabled(bool value) {
    publish(enabled_, value);
    settings_.setText(enabledKey, value ? "true" : "false");
    if (!value)
        setVisible(false);
}

void AssistantDisplay::setVisible(bool value) {
    publish(isVisible_, value);
    for (AssistantPreviewDisplay* preview :
         std::initializer_list<AssistantPreviewDisplay*>{&pauses, &silence, &fillers, &speakerFollow}) {
        preview->panelVisible = value;
        preview->updateMarkers();
    }
    if (!value)
        speech.stop();
}

void AssistantDisplay::setInput(std::string value) {
    publish(input_, std::move(value));
}
void AssistantDisplay::setOutcome(std::optional<PodcastCore::AssistantOutcome> value) {
    publish(outcome_, std::move(value));
}
void AssistantDisplay::setNotice(std::optional<std::string> value) {
    publish(notice_, std::move(value));
}
void AssistantDisplay::setRunning(std::optional<std::string> value) {
    publish(running_, std::move(value));
}
void AssistantDisplay::setReport(std::optional<AssistantRunReport> value) {
    publish(report_, std::move(value));
}
void AssistantDisplay::changeReport(const std::function<void(AssistantRunReport&)>& change) {
    if (!report_)
        return;
    change(*report_);
    emit changed();
}
void AssistantDisplay::setDialogue(PodcastCore::AssistantDialogue value) {
    publish(dialogue_, std::move(value));
}
void AssistantDisplay::changeDialogue(const std::function<void(PodcastCore::AssistantDialogue&)>& change) {
    change(dialogue_);
    emit changed();
}
void AssistantDisplay::setReply(std::optional<PodcastCore::AssistantDialogue::Reply> value) {
    publish(reply_, std::move(value));
}

std::optional<std::string> AssistantDisplay::sessionChangeRefusal() const {
    // running_ is also set while the model reads, hence the second test.
    if (!running_ || voice.isReading())
        return std::nullopt;
    return "Der Assistent führt gerade einen Auftrag aus. Erst danach eine andere Session öffnen.";
}

void AssistantDisplay::record(std::string text, bool succeeded, std::string message) {
    history_.insert(history_.begin(), {Base::UUID::random(), std::move(text), succeeded, std::move(message)});
    emit changed();
    if (history_.size() > historyLimit) {
        // New entries go in at the front, so cutting the end drops the oldest: the 21st order
        // pushes out the first.
        history_.resize(historyLimit);
        emit changed();
    }
}

} // namespace KorvelPodcast
