#pragma once

// The production window's commands: opening it on a tab, the version snapshots of the working folder
// (listed, created by name, restored after a safety snapshot of the current state) and the diagnostics
// report. Storage work runs on workers; results land on the GUI thread only while the same working folder
// is open ("Projekt wurde gewechselt – Vorgang verworfen." otherwise). `ProductionDisplay::busy` holds while
// any version work runs; create and restore also hold the store's busy flag.
//
// showProduction is refused while recording; tab 0 reloads. Each version command is a MainTask on the store's
// workers over ProjectVersions::list/load and DeferredRecovery::captureVersion; versionWork counts them; the mirror
// error hops to the GUI thread through a QPointer. The report is DiagnosticReport::make at the panel's moment,
// written with AtomicFile on a worker. display and recordingEstimate, defined here, are the diagnostics readout's
// only way to the store.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"
#endif

#include <cstdint>
#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;
class ProductionDisplay;

namespace StudioProduction {

inline constexpr const char* projectSwitched = "Projekt wurde gewechselt – Vorgang verworfen.";
inline constexpr const char* manualReason = "Manuell";
inline constexpr const char* restoreReason = "Vor Wiederherstellung";

// Nothing while recording; else the tab, no error, presented, and the list reloaded for tab 0.
void showProduction(StudioStore& store, int tab);
// The window's tab picker: the error goes, tab 0 reloads.
void chooseTab(StudioStore& store, int tab);

void reloadVersions(StudioStore& store);
// An empty name is stored as "Manuell"; nothing without editing or when the plug-in states cannot be read.
void createVersion(StudioStore& store, const std::string& name);
void restoreVersion(StudioStore& store, const Base::UUID& id);

// The report as it would be written now (the save panel's moment).
PodcastCore::DiagnosticReport diagnosticReport(StudioStore& store);
// Asks for the file, then writes the report atomically on a worker; a cancelled panel writes nothing.
void exportDiagnostics(StudioStore& store);
// The store's production display, for the views that hold the store only to hand it on.
ProductionDisplay& display(StudioStore& store);

} // namespace StudioProduction

} // namespace KorvelPodcast
