/*
 * Starts a program through posix_spawn, with the child's descriptors, process group and signals
 * set up before it runs.
 */
#include "Base/ChildProcess.hpp"
#include "Base/FileIO.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace Base::FileIO {

pid_t spawnIsolated(const std::string& program, const std::vector<std::string>& arguments, int outputFD,
                    const std::string& failure) {
    // File actions run in the order added: outputFD must be duplicated onto 1 and 2 before
    // everything from 3 up is closed.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outputFD, 1);
    ::posix_spawn_file_actions_adddup2(&actions, outputFD, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    // An ignored signal stays ignored across exec, so these are reset explicitly.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The pointers borrow from program and arguments, which outlive the call; the list must end in
    // a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and searches no PATH.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw SystemError(error, failure);
    // The process group id equals this pid; the caller has to wait for the child.
    return pid;
}

} // namespace Base::FileIO
