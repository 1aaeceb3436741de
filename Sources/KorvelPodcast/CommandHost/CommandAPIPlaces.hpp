#pragma once

// What an outside client reads never names this machine's folders: the app's own places by the names the
// user knows from the app ("Modellordner der App"), any other absolute path by its last part only.

#include "CommandAPI/CommandTypes.hpp"

#include <exception>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct PrivatePlace {
    std::string path; // absolute
    std::string name; // as the client reads it
};

// The app's places for a session at `workRoot` (may be empty): models, the session, the temporary folder,
// HOME.
std::vector<PrivatePlace> privatePlaces(const std::string& workRoot);

// The text of a failure from below, with a system error's cause in German: the C library's own text follows
// the process locale and is English without one.
std::string failureText(const std::exception& error);

std::string withoutPaths(const std::string& text, const std::vector<PrivatePlace>& places);
// Every text of the answer: message, issues, details and the strings of the output.
void withoutPaths(CommandAPI::CommandResponse& response, const std::vector<PrivatePlace>& places);

} // namespace KorvelPodcast
