/*
 * Tries a VST3 insert in a separate scanner process and turns the outcome into a plain return or
 * an exception. validate checks its arguments, writes the saved states and parameters into a fresh
 * folder, starts the scanner with a log there, and waits until it ends or the deadline passes.
 * Once the child is reaped it reads the tail of the log and hands text and wait status to judge,
 * which decides. Cleanup rests on destructors, so the order in which validate declares folder, log
 * and child matters.
 */
#include "PodcastCore/Mixer/PluginLoadProbe.hpp"

#include "Base/ChildProcess.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PodcastCore::PluginLoadProbe {

namespace {

using Clock = std::chrono::steady_clock;
using Base::FileIO::throwErrno;

constexpr std::size_t logWindow = 65536;
constexpr std::size_t detailLimit = 500;
const char* const okLine = "ZBVST_PROBE_RESULT=OK";
const char* const errorPrefix = "ZBVST_PROBE_ERROR=";

std::string formatValue(double value) {
    char buffer[64];
    // Zero has to be kept out of the scientific form by hand. 0.00005 becomes "5e-05", while
    // 0.0001 itself still takes the fixed form.
    const bool exponent = value != 0 && std::fabs(value) < 0.0001;
    // Called without a precision, to_chars writes the shortest digits that read back as the same
    // double, with a decimal point whatever the locale is.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, end);
    // Whole numbers come without a point, so 1 becomes "1.0" and 0 becomes "0.0".
    if (!exponent && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    // "/tmp/x//" becomes "/tmp/x"; the size test keeps a lone "/" from turning into an empty path.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void writeFile(const std::string& path, const Base::Bytes& bytes) {
    auto fd = Base::FileIO::createExclusive(path);
    fd.writeAll(bytes.data(), bytes.size());
    fd.close();
}

// Everything the probe made: closed and removed on every way out.
struct ProbeFolder {
    std::string path;
    ~ProbeFolder() { PodcastCore::StorageSupport::removeTreeIgnoringErrors(path); }
};

struct Child {
    pid_t pid = -1;
    int status = 0;
    // Once this is true the system may give the pid to another process, so it must not be
    // signalled or waited for again.
    bool reaped = false;

    // Looks without reaping first: while the leader is a zombie its group id stays reserved, so whatever
    // the plug-in left running in the group can be killed safely before the leader is reaped.
    bool poll() {
        if (reaped)
            return true;
        // The zeroing matters: with WNOHANG, waitid also returns 0 while the child is still
        // running, and only si_pid left at 0 tells the two cases apart.
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r == 0 && info.si_pid == 0)
            return false;
        ::kill(-pid, SIGKILL);
        wait();
        return true;
    }
    void wait() {
        while (!reaped) {
            // An interrupted wait is repeated. Any other error counts as reaped, since the loop
            // would otherwise never end.
            const pid_t r = ::waitpid(pid, &status, 0);
            if (r == pid || (r < 0 && errno != EINTR))
                reaped = true;
        }
    }
    ~Child() {
        // The pid is still -1 when starting the scanner threw. Negating that would address process
        // 1, hence the test for a positive value.
        if (pid > 0 && !reaped) {
            ::kill(-pid, SIGKILL);
            wait();
        }
    }
};

// The last 64 KiB of the log, decoded as logText does.
std::string readLogTail(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwErrno(errno, "VST3-Ladetest-Protokoll nicht lesbar:", path);
    Base::FileIO::FileDescriptor owner(fd, path);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        throwErrno(errno, "VST3-Ladetest-Protokoll nicht lesbar:", path);
    // A log of 100000 bytes is read from offset 34464. The cut can fall inside a line or a
    // character, so the first line may be a fragment.
    const off_t start = size > off_t(logWindow) ? size - off_t(logWindow) : 0;
    if (::lseek(fd, start, SEEK_SET) < 0)
        throwErrno(errno, "VST3-Ladetest-Protokoll nicht lesbar:", path);
    std::string bytes;
    bytes.resize(logWindow);
    std::size_t filled = 0;
    // A single read may deliver less than was asked for, so this goes on until the window is full
    // or the file ends.
    while (filled < logWindow) {
        const ssize_t n = ::read(fd, bytes.data() + filled, logWindow - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno(errno, "VST3-Ladetest-Protokoll nicht lesbar:", path);
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    bytes.resize(filled);
    return logText(bytes);
}

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t length = Base::Unicode::decodeUTF8(text, i, c);
        if (length == 0)
            length = 1;
        // Breaks are dropped and each one ends a line, so "A\r\nB" gives "A", "" and "B". The
        // empty line is harmless, because judge looks for a full line or a prefix.
        if (length != 0 && isLineBreak(c)) {
            result.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text, i, length);
        }
        i += length;
    }
    result.push_back(std::move(current));
    return result;
}

// The first characters of the scanner's detail, which the user reads: control characters and bidi
// overrides from a plug-in's output are dropped, so the text cannot disguise itself.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::string out;
    std::size_t i = 0;
    // The limit counts decoded characters, not bytes, and a dropped character uses up its place
    // too.
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        char32_t c;
        std::size_t length = Base::Unicode::decodeUTF8(text, i, c);
        if (length == 0) {
            length = 1;
            c = 0xFFFD;
        }
        const bool hidden = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
                            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                            c == 0x200F;
        if (!hidden)
            out.append(text, i, length);
        i += length;
    }
    return out;
}

} // namespace

std::string parameterText(const std::map<std::string, double>& parameters) {
    std::string text;
    for (const auto& [key, value] : parameters) {
        if (!text.empty())
            text += '\n';
        text += key;
        text += ' ';
        text += formatValue(value);
    }
    return text;
}

void validate(const PluginInsert& insert, std::int64_t channels, const std::string& scanner, double timeout) {
    insert.validate();
    // The isfinite test is needed for NaN, which would slip through both comparisons.
    if (insert.format != PluginFormat::vst3 || (channels != 1 && channels != 2) || !std::isfinite(timeout) ||
        timeout <= 0 || timeout > 60)
        throw PodcastError("Ungültiger VST3-Ladetest.");
    struct stat st {};
    if (scanner.empty() || ::stat(scanner.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(scanner.c_str(), X_OK) != 0)
        throw PodcastError("VST3-Ladetest fehlt. App vollständig mit dem aktuellen Buildskript erstellen.");

    // Declared first and therefore destroyed last: on every way out the child is ended and reaped
    // and the log closed before the folder is removed.
    ProbeFolder folder;
    const std::string path = temporaryFolder() + "/zb-vst-probe-" + Base::UUID::random().text();
    if (::mkdir(path.c_str(), 0700) != 0)
        throwErrno(errno, "VST3-Ladetest-Ordner konnte nicht angelegt werden:", path);
    // Set only after mkdir has succeeded, so a name that was already taken never leads the
    // destructor to remove someone else's folder.
    folder.path = path;

    const std::string componentPath = path + "/component.bin";
    const std::string controllerPath = path + "/controller.bin";
    const std::string parametersPath = path + "/parameters.txt";
    const std::string logPath = path + "/probe.log";
    writeFile(componentPath, insert.componentState);
    writeFile(controllerPath, insert.controllerState);
    {
        const std::string text = parameterText(insert.parameters);
        const std::string temporary = path + "/.parameters.txt.tmp";
        writeFile(temporary, Base::Bytes(text.begin(), text.end()));
        Base::FileIO::renameReplacing(temporary, parametersPath);
    }

    Base::FileIO::FileDescriptor log;
    try {
        log = Base::FileIO::createExclusive(logPath);
    } catch (const Base::FileIO::SystemError&) {
        throw PodcastError("VST3-Ladetest kann nicht protokolliert werden.");
    }

    Child child;
    // Its own process group, so a time-out ends whatever the plug-in started too; none of the studio's
    // other descriptors.
    child.pid = Base::FileIO::spawnIsolated(
        scanner,
        {"--validate", insert.bundlePath, insert.classID, std::to_string(channels), componentPath,
         controllerPath, parametersPath},
        log.get(), "VST3-Ladetest konnte nicht gestartet werden: \xE2\x80\x9E" + scanner + "\xE2\x80\x9C");

    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    // Looks every 20 ms, but wakes at once when the child ends (pidfd), so a quick scanner costs no
    // polling delay.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    while (!child.poll() && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // One is added because the cast cuts off the fraction: with 5.4 ms left this waits 6 ms.
        // The lower bound covers a deadline that passes between the loop test and this line.
        const int wait = static_cast<int>(std::clamp<long long>(left + 1, 1, 20));
        // Without a pidfd, for instance on a kernel that lacks the call, the loop falls back to
        // plain sleeping, and the child's end is noticed up to 20 ms later.
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, wait);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    // Asks once more after the loop, so a child that ended right at the deadline is judged by its
    // log and not reported as a time-out.
    if (!child.poll()) {
        ::kill(-child.pid, SIGTERM);
        const auto grace = Clock::now() + std::chrono::milliseconds(250);
        // When the scanner ends within the grace period, poll also sends SIGKILL to its group, so
        // helpers that ignored SIGTERM go with it.
        while (!child.poll() && Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The scanner outlasted the grace period. The wait that follows has no time limit of its
        // own and relies on SIGKILL, which a process cannot catch or ignore.
        if (!child.reaped) {
            ::kill(-child.pid, SIGKILL);
            child.wait();
        }
        throw PodcastError(insert.name + ": VST3-Ladetest hat das Zeitlimit überschritten. Das Plug-in wurde "
                                         "nicht in die Session geladen.");
    }
    log.sync();
    judge(insert.name, readLogTail(logPath), child.status);
}

std::string logText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        const std::size_t length = Base::Unicode::decodeUTF8(bytes, i, c);
        // Moves on by a single byte, so valid text after a broken byte survives: "a", the byte FF
        // and "b" give "a", U+FFFD and "b".
        if (length == 0) {
            Base::Unicode::appendUTF8(text, 0xFFFD);
            ++i;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

void judge(const std::string& name, const std::string& text, int status) {
    // Comes before any look at the log: a scanner that printed the OK line and then crashed, for
    // example while unloading, still counts as failed.
    if (WIFSIGNALED(status))
        throw PodcastError(name + ": VST3-Ladetest ist abgestürzt (Signal " + std::to_string(WTERMSIG(status)) +
                           "). Die Session bleibt geöffnet. Falls vorhanden die AU-Version verwenden.");
    const auto all = lines(text);
    const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (exitedCleanly) {
        // The whole line has to match, but its position is free. After exit code 0 it outweighs
        // any error line in the same log.
        for (const auto& line : all)
            if (line == okLine)
                return;
    }
    // Searches backwards so that the last error wins. Exit code 0 without the OK line ends up here
    // too, as does a non-zero exit that printed it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->rfind(errorPrefix, 0) == 0)
            throw PodcastError(name + ": VST3-Ladetest fehlgeschlagen. " +
                               firstCharacters(it->substr(std::string(errorPrefix).size()), detailLimit));
    }
    throw PodcastError(name + ": VST3-Ladetest fehlgeschlagen. Das Plug-in wurde nicht geladen.");
}

} // namespace PodcastCore::PluginLoadProbe
