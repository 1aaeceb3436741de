#pragma once

// Wendmoor's entry: options, the wiring of IPC client and MCP server, the connection test and the MCP
// client configuration entry.

#include <string>
#include <vector>

namespace Wendmoor::WendmoorMain {

inline constexpr const char* clientName = "Wendmoor 1.0.0";

int main(int argc, char** argv);
// Prints its findings; 0 when the app answers (no_session_open included), 1 otherwise.
int check(const std::string& directory);
// The pretty-printed {"mcpServers": {"brisolette-pro": {"command": <this executable>}}}.
std::string claudeConfiguration(const char* argv0);
std::string versionLine();
std::vector<std::string> usage();

} // namespace Wendmoor::WendmoorMain
