#pragma once

// A new work folder whose entry is made durable by a job on a recovery queue, ahead of every later job there
// (the recovery writes), so that the caller (the studio's start-up) does not wait for the disk.

#include <string>

namespace PodcastCore {
class RecoveryQueue;
}

namespace PodcastCore::ProjectFiles {

std::string createWorkDirectory(RecoveryQueue& syncOn);

} // namespace PodcastCore::ProjectFiles
