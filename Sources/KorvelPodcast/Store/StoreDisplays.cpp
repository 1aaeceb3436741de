// The accessors of the displays the store makes and attaches itself: declared beside each display (its
// folder is below the store's, so the display's own code never names the store), defined here.
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"

namespace KorvelPodcast {

// The type's slot indexes the store's table directly. A slot past the end of the table, say 5
// where it holds 3 entries, makes find() return null, and lookup() turns that into
// std::logic_error, so callers get a reference and need no null test.
AudioExportDisplay& audioExport(StudioStore& store) {
    return store.attachments().get<AudioExportDisplay>();
}
// get() is const yet returns a mutable reference; only the return type here keeps a caller with a
// const store from changing the display.
const AudioExportDisplay& audioExport(const StudioStore& store) {
    return store.attachments().get<AudioExportDisplay>();
}
VideoExportDisplay& videoExport(StudioStore& store) {
    return store.attachments().get<VideoExportDisplay>();
}
const VideoExportDisplay& videoExport(const StudioStore& store) {
    return store.attachments().get<VideoExportDisplay>();
}
MulticamDisplay& multicam(StudioStore& store) {
    return store.attachments().get<MulticamDisplay>();
}
SessionXMLDisplay& sessionXML(StudioStore& store) {
    return store.attachments().get<SessionXMLDisplay>();
}
StudioSettingsDisplay& studioSettings(StudioStore& store) {
    return store.attachments().get<StudioSettingsDisplay>();
}
// takeSample() calls this again after its co_await, once it knows the store still exists, because
// a reference held across the wait could outlive the display.
ProductionDisplay& production(StudioStore& store) {
    return store.attachments().get<ProductionDisplay>();
}
MediaImportDisplay& mediaImport(StudioStore& store) {
    return store.attachments().get<MediaImportDisplay>();
}
// The marker displays are kept apart by type alone: attaching a second object of the same class
// throws instead of adding another entry.
SilenceMarkerDisplay& silenceMarkers(StudioStore& store) {
    return store.attachments().get<SilenceMarkerDisplay>();
}
FillerMarkerDisplay& fillerMarkers(StudioStore& store) {
    return store.attachments().get<FillerMarkerDisplay>();
}
PauseMarkerDisplay& pauseMarkers(StudioStore& store) {
    return store.attachments().get<PauseMarkerDisplay>();
}
CameraCutMarkerDisplay& cameraCutMarkers(StudioStore& store) {
    return store.attachments().get<CameraCutMarkerDisplay>();
}
SessionCreationDisplay& sessionCreation(StudioStore& store) {
    return store.attachments().get<SessionCreationDisplay>();
}
// StudioStore has a member named startup() too, which hides this function inside the store's own
// members; an unqualified call there finds the member.
ApplicationStartupDisplay& startup(StudioStore& store) {
    return store.attachments().get<ApplicationStartupDisplay>();
}
const ApplicationStartupDisplay& startup(const StudioStore& store) {
    return store.attachments().get<ApplicationStartupDisplay>();
}
NativeVideoDisplay& video(StudioStore& store) {
    return store.attachments().get<NativeVideoDisplay>();
}
MasterMeterDisplay& masterMeter(StudioStore& store) {
    return store.attachments().get<MasterMeterDisplay>();
}
const MasterMeterDisplay& masterMeter(const StudioStore& store) {
    return store.attachments().get<MasterMeterDisplay>();
}
SpectrumDisplay& spectrum(StudioStore& store) {
    return store.attachments().get<SpectrumDisplay>();
}
const SpectrumDisplay& spectrum(const StudioStore& store) {
    return store.attachments().get<SpectrumDisplay>();
}
// While the store's attachments are destroyed, each slot is emptied before its object goes. A
// display's destructor that asks for one attached after it therefore gets std::logic_error, not a
// dangling reference, and an exception leaving a destructor normally ends the program.
AssistantDisplay& assistant(StudioStore& store) {
    return store.attachments().get<AssistantDisplay>();
}
const AssistantDisplay& assistant(const StudioStore& store) {
    return store.attachments().get<AssistantDisplay>();
}

} // namespace KorvelPodcast
