#pragma once

// Whether an edit made during playback can reach the running renderer without a new start. The renderer
// keeps its mixer strips, insert graphs and mapped audio from the session it was built from; clip plans,
// levels, routes, mutes, solos and bypass flags are handed over live. Runs on every edit while playing,
// so it never copies a session or an insert.

namespace PodcastCore {

struct Session;

namespace LiveEditCompatibility {

// True exactly when everything the renderer cannot take over is unchanged: sample rate, track count and
// per position id, channels, gain automation and inserts (bypass aside), subgroup ids and inserts,
// master automation and inserts, and the file behind every asset present in both.
bool supports(const Session& from, const Session& to);

} // namespace LiveEditCompatibility

} // namespace PodcastCore
