#pragma once

// The settings window's pages, apart from its display: opening the window on a page needs no more.

namespace KorvelPodcast {

// The settings window's pages, in their order.
enum class StudioSettingsTab { audio, workflow, system, ai, shortcuts };

} // namespace KorvelPodcast
