#pragma once

// Starting a helper program that must not take the studio down with it: posix_spawn with the child cut off
// from the parent's descriptors, signal mask and process group, so that a time-out can end it and whatever
// it started, and a crash in it stays in it.
//
// spawnIsolated: its own process group, stdin from /dev/null, both outputs into the caller's file, no inherited
// descriptors, default signals; a failure to start throws SystemError with the German cause.

#include <string>
#include <sys/types.h>
#include <vector>

namespace Base::FileIO {

// Starts `program` with `arguments` in a process group of its own, standard input from /dev/null, standard
// output and error into `outputFD`, none of the caller's other descriptors, SIGTERM, SIGINT and SIGPIPE at
// their defaults and no signal blocked. Throws SystemError with `failure` and the German cause when it
// cannot be started (a missing program among them).
pid_t spawnIsolated(const std::string& program, const std::vector<std::string>& arguments, int outputFD,
                    const std::string& failure);

} // namespace Base::FileIO
