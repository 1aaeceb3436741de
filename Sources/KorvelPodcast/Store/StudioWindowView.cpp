/*
 * Gives views a narrow face on the store: reads and commands go straight through to it, and a
 * chosen set of its signals is re-emitted under the same names. No state is copied here, so a read
 * returns what the store holds at that moment. Companions and displays are handed out by
 * reference, and callers work on those objects directly. One such view hangs among the store's
 * attachments and is fetched with the free accessor at the end.
 */
#include "KorvelPodcast/Store/StudioWindowView.hpp"

#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

namespace KorvelPodcast {

StudioWindowView::StudioWindowView(StudioStore& store) : store_(store) {
    // Comes before the write of every published property, including ones with no signal of their
    // own here, such as the session. A slot that reads a value now still gets the old one.
    connect(&store, &StudioStore::aboutToChange, this, &StudioWindowView::aboutToChange);
    connect(&store, &StudioStore::isScanningPluginsChanged, this,
            &StudioWindowView::isScanningPluginsChanged);
    connect(&store, &StudioStore::pluginScanStatusChanged, this, &StudioWindowView::pluginScanStatusChanged);
    connect(&store, &StudioStore::recoveryURLChanged, this, &StudioWindowView::recoveryURLChanged);
    connect(&store, &StudioStore::pendingRecordingCountChanged, this,
            &StudioWindowView::pendingRecordingCountChanged);
    connect(&store, &StudioStore::recordingIssuesChanged, this, &StudioWindowView::recordingIssuesChanged);
    connect(&store, &StudioStore::shortcutsChanged, this, &StudioWindowView::shortcutsChanged);
    connect(&store, &StudioStore::nudgeMillisecondsChanged, this,
            &StudioWindowView::nudgeMillisecondsChanged);
    connect(&store, &StudioStore::commandFocusChanged, this, &StudioWindowView::commandFocusChanged);
    connect(&store, &StudioStore::pluginCatalogChanged, this, &StudioWindowView::pluginCatalogChanged);
}

StudioSelection& StudioWindowView::selection() const {
    return store_.selection();
}
SelectionRangeState& StudioWindowView::selectionRange() const {
    return store_.selectionRange();
}
TransportState& StudioWindowView::transport() const {
    return store_.transport();
}
MasterMeterDisplay& StudioWindowView::masterMeter() const {
    // The qualification is needed: inside the class the member of the same name hides the free
    // accessor, and a plain `masterMeter(store_)` would not compile.
    return KorvelPodcast::masterMeter(store_);
}
SpectrumDisplay& StudioWindowView::spectrum() const {
    return KorvelPodcast::spectrum(store_);
}
AssistantDisplay& StudioWindowView::assistant() const {
    return store_.assistant();
}
Prompts& StudioWindowView::prompts() const {
    return store_.prompts();
}
StudioSettingsDisplay& StudioWindowView::settings() const {
    return studioSettings(store_);
}
NativeAudio& StudioWindowView::player() const {
    return store_.player();
}
Platform::SettingsStore& StudioWindowView::settingsStore() const {
    return store_.settingsStore();
}

std::optional<StudioWindowView::Selected> StudioWindowView::selected() const {
    auto chosen = store_.selected();
    if (!chosen)
        return std::nullopt;
    // `chosen` is a local copy, so moving its clip out leaves the session untouched. The indexes
    // are positions at the time of the call; an edit that adds or removes tracks or clips can make
    // them stale.
    return Selected{chosen->trackIndex, chosen->clipIndex, std::move(chosen->clip)};
}
bool StudioWindowView::hasAudio() const {
    return store_.hasAudio();
}
bool StudioWindowView::isScanningPlugins() const {
    return store_.isScanningPlugins();
}
const std::optional<std::string>& StudioWindowView::pluginScanStatus() const {
    return store_.pluginScanStatus();
}
const std::optional<std::string>& StudioWindowView::recoveryURL() const {
    return store_.recoveryURL();
}
std::int64_t StudioWindowView::pendingRecordingCount() const {
    return store_.pendingRecordingCount();
}
const std::vector<PodcastCore::RecordingIssue>& StudioWindowView::recordingIssues() const {
    // Refers to the store's own vector, which a later write replaces in place; copy it before
    // running a command that may change the issues.
    return store_.recordingIssues();
}
const ShortcutHints& StudioWindowView::shortcutHints() const {
    return store_.shortcutHints();
}
double StudioWindowView::nudgeMilliseconds() const {
    return store_.nudgeMilliseconds();
}
bool StudioWindowView::commandFocus() const {
    return store_.commandFocus();
}
const std::vector<PluginDescriptor>& StudioWindowView::pluginCatalog() const {
    return store_.pluginCatalog();
}

void StudioWindowView::setRulerResumePlayback(bool on) {
    // Plain state in the store: the write emits no signal, so nothing repaints because of it.
    store_.rulerResumePlayback = on;
}
void StudioWindowView::setWorkflow(PodcastCore::WorkflowPreferences value) {
    // Takes effect and is stored at once, but `workflowChanged` is not among the signals passed on
    // above.
    store_.setWorkflow(std::move(value));
}
void StudioWindowView::setNudgeMilliseconds(double value) {
    store_.setNudgeMilliseconds(value);
}
void StudioWindowView::setCommandFocus(bool value) {
    store_.setCommandFocus(value);
}
void StudioWindowView::undo() {
    store_.undo();
}
void StudioWindowView::redo() {
    store_.redo();
}
void StudioWindowView::scanPlugins() {
    store_.scanPlugins();
}
void StudioWindowView::refreshDevices() {
    store_.refreshDevices();
}
void StudioWindowView::openDialog() {
    store_.openDialog();
}
void StudioWindowView::openProject(const std::string& url, bool isRecovery) {
    store_.openProject(url, isRecovery);
}
JobHandle StudioWindowView::saveProject(bool saveAs) {
    // The handle is none when no save was started, so check it before waiting on the job.
    return store_.saveProject(saveAs);
}
void StudioWindowView::showAudioExport() {
    store_.showAudioExport();
}
void StudioWindowView::recoverRecordings() {
    store_.recoverRecordings();
}
void StudioWindowView::showRecordingIssues() {
    store_.showRecordingIssues();
}
void StudioWindowView::playPause() {
    store_.playPause();
}
bool StudioWindowView::pause() {
    // False means the plug-in states could not be captured; a caller that needs them current must
    // stop there.
    return store_.pause();
}
void StudioWindowView::stopPlayback(std::optional<std::int64_t> frame) {
    store_.stopPlayback(frame);
}
void StudioWindowView::toggleRecording() {
    // A start goes on as a job, so recording need not be running yet when this returns.
    store_.toggleRecording();
}
void StudioWindowView::stopRecording() {
    store_.stopRecording();
}

StudioWindowView& windowView(StudioStore& store) {
    return store.attachments().get<StudioWindowView>();
}

} // namespace KorvelPodcast
