#pragma once

// The session edits behind the edit list's clip operations, for `SessionXML::perform` only. They work in
// place on perform's copy and cut a clip together with its linked partners (a video clip and the audio
// detached from its camera sound); the camera sound itself follows from perform's re-alignment. A failure
// may leave the copy half edited: perform then drops it.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace PodcastCore::SessionXMLClipEdits {

std::set<Base::UUID> linked(const Base::UUID& id, const Session& session);
void split(const Base::UUID& id, std::int64_t at, const Base::UUID& right, Session& session);
void remove(const Base::UUID& id, Session& session);
void trim(const Base::UUID& id, std::int64_t start, std::int64_t end, Session& session);
void deleteRange(EditRange range, bool ripple, Session& session);
std::vector<GainPoint> shift(const std::vector<GainPoint>& points, EditRange range);
void relinkDetachedAudio(const Session& before, Session& session);

} // namespace PodcastCore::SessionXMLClipEdits
