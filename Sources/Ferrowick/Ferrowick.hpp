#pragma once

#include <string>

namespace Ferrowick {

// Scan mode: prints the result line with the bundle's audio effect classes; exit status.
int scan(const std::string& bundlePath);
// Load-test mode: brings the plug-in up with the saved states and parameters; prints the result line.
int validate(const std::string& bundlePath, const std::string& classID, const std::string& channels,
             const std::string& componentFile, const std::string& controllerFile,
             const std::string& parameterFile);

} // namespace Ferrowick
