// Steps and sequences as text (one step a line, tab-separated), the parent's children and the shrinking.

#include "StudioWalkerTests/Walker.hpp"

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Walker {

namespace {

// Turns recorded walks into text and back, replays one in a child process, names how it ended and
// cuts a failing one down. A Sequence goes out through text() to an input file; runChild starts
// this same executable on it, then reads the child's log and record back through Sequence::parse.
// signatureOf condenses the log to one line, and shrink keeps a shorter sequence only when that
// line stays identical. The escaping keeps tabs and line ends inside a field from being taken for
// separators.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Undoes escaped(). Any other character after a backslash stands for itself, which is how a
// doubled backslash becomes one; a lone backslash at the very end is kept.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Yields one part more than there are tabs, so empty fields survive, also at the end of the line:
// "a", tab, tab gives "a", "", "". An empty line gives one empty part.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : line) {
        if (c == '\t') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Accepts digits and minus signs only: "-12" counts as numeric, while "0.5", "2,5" and the empty
// string do not.
bool numeric(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-';
    });
}

// A file that can't be opened reads as an empty string, so callers get no error from here.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The line of the log that says where: the sanitizer's summary, the fault's text up to its details (the
// first session path of a difference), an assertion, else the last step begun.
std::string signatureOf(const std::string& kind, const std::string& log) {
    // The checks below run from the most specific evidence to the least; the first match decides.
    if (kind == "ok")
        return kind;
    auto lineAt = [&](std::size_t at) {
        auto end = log.find('\n', at);
        return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    if (auto at = log.find("SUMMARY: "); at != std::string::npos)
        return kind + ": " + lineAt(at);
    // The location stands in front of "runtime error:", so the whole line is taken, from just
    // after the previous line end, and capped at 200 characters.
    if (auto at = log.find("runtime error:"); kind == "ubsan" && at != std::string::npos) {
        auto from = log.rfind('\n', at);
        return kind + ": " + lineAt(from == std::string::npos ? 0 : from + 1).substr(0, 200);
    }
    if (auto at = log.find("WALK-FAULT "); at != std::string::npos) {
        std::string line = lineAt(at);
        // Everything from the first colon on is detail that may differ between runs, and is cut
        // off so that equal faults compare equal.
        std::string out = line.substr(0, line.find(':'));
        if (auto path = line.find("\"path\":\""); path != std::string::npos) {
            auto end = line.find('"', path + 8);
            std::string where = line.substr(path + 8, end - path - 8);
            // "/tracks/0/mute" and "/tracks/2/mute" are one fault.
            std::string plain;
            // Dropping the digits turns "/tracks/0/mute" into "/tracks//mute".
            for (char c : where)
                if (c < '0' || c > '9')
                    plain += c;
            out += " " + plain;
        }
        for (auto& c : out)
            if (c == '\t')
                c = ' ';
        return out;
    }
    if (auto at = log.rfind("ASSERT"); at != std::string::npos)
        return kind + ": " + lineAt(at);
    if (auto at = log.rfind("walk: step "); at != std::string::npos) {
        // "walk: step " is 11 characters long, so the search from 11 finds the space after the
        // step's number; what follows it is read as an Action line. If that doesn't parse, the raw
        // log line serves instead.
        auto step = Action::parse(lineAt(at).substr(lineAt(at).find(' ', 11) + 1));
        return kind + " at " + (step ? step->name() : lineAt(at));
    }
    return kind;
}

} // namespace

// Joins the kind and the non-numeric fields with colons: kind "menu" with fields "Datei", "3",
// "Beenden" gives "menu:Datei:Beenden", the form the exclusions are written in.
std::string Action::name() const {
    // Positions and indexes vary from run to run; the name is what the user chose.
    std::string out = kind;
    for (const auto& field : fields)
        if (!numeric(field))
            out += ":" + field;
    return out;
}

// Only the fields are escaped. The kind is written raw and read back raw, so it must hold no tab
// or line end.
std::string Action::line() const {
    std::string out = kind + "\t" + std::to_string(seed);
    for (const auto& field : fields)
        out += "\t" + escaped(field);
    return out;
}

// Reads what line() writes. Gives nullopt for fewer than two parts, an empty kind or an unreadable
// seed; having no fields is fine.
std::optional<Action> Action::parse(const std::string& line) {
    auto parts = splitTabs(line);
    if (parts.size() < 2 || parts[0].empty())
        return std::nullopt;
    Action action;
    action.kind = parts[0];
    try {
        // stoull throws both for text that starts with no number and for one too large, and either
        // rejects the line.
        action.seed = std::stoull(parts[1]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Unescaping comes after the split; done earlier, a tab within a field would break it in two.
    for (std::size_t i = 2; i < parts.size(); ++i)
        action.fields.push_back(unescaped(parts[i]));
    return action;
}

std::string Sequence::text() const {
    std::string out = "seed " + std::to_string(seed) + "\nsession " + session + "\n";
    if (openFault)
        out += "open-fault " + *openFault + "\n";
    for (const auto& action : actions)
        out += action.line() + "\n";
    return out;
}

// Also reads a child's recording: "P" lines are steps begun, an "R" line the same step as resolved.
Sequence Sequence::parse(const std::string& text) {
    Sequence sequence;
    std::istringstream in(text);
    std::string line;
    bool lastPending = false;
    while (std::getline(in, line)) {
        // Comment lines let the "# signature" line that shrinkMain prints stay in a saved
        // sequence.
        if (line.empty() || line[0] == '#')
            continue;
        // Header words are followed by a space, whereas a step's kind is followed by a tab, which
        // keeps the two apart.
        if (line.rfind("seed ", 0) == 0) {
            sequence.seed = std::stoull(line.substr(5));
            continue;
        }
        if (line.rfind("session ", 0) == 0) {
            sequence.session = line.substr(8);
            continue;
        }
        if (line.rfind("open-fault ", 0) == 0) {
            sequence.openFault = line.substr(11);
            continue;
        }
        bool pending = line.rfind("P\t", 0) == 0;
        bool resolved = line.rfind("R\t", 0) == 0;
        auto action = Action::parse(pending || resolved ? line.substr(2) : line);
        if (!action)
            continue;
        // A resolved step replaces the pending one just before it, so it counts once: P a, R a2, P
        // b gives a2, b. The last P stays without its R when the child died during that step.
        if (resolved && lastPending && !sequence.actions.empty())
            sequence.actions.back() = *action;
        else
            sequence.actions.push_back(*action);
        lastPending = pending;
    }
    return sequence;
}

// Matched anywhere in the step's name. A fault's entry stays only while the fault is open.
const std::vector<Exclusion>& exclusions() {
    static const std::vector<Exclusion> list = {
        {"menu:Datei:Beenden", "ends the walker's own process"},
        {"key:Ctrl+Q", "ends the walker's own process"},
        {"Arbeitsordner öffnen", "starts the desktop's file manager"},
        {":openWorkFolder", "starts the desktop's file manager"},
    };
    return list;
}

bool excluded(const std::string& name) {
    for (const auto& exclusion : exclusions())
        if (name.find(exclusion.prefix) != std::string::npos)
            return true;
    return false;
}

// Texts for input fields that strain parsing: empty, blank, beyond the range of a double (1e309),
// very long, a typographic minus, a decimal comma, a path separator and the neighbour session's
// title, next to ordinary numbers.
std::vector<std::string> valueTable() {
    return {"",
            "   ",
            "-0",
            "1e309",
            "NaN",
            std::string(2001, 'x'),
            "\u22125",
            "2,5",
            "Ordner/Datei",
            "Nachbar",
            "Kapitel 2",
            "3",
            "0.5",
            "120"};
}

Outcome runChild(const Sequence& sequence, const ChildOptions& options) {
    std::filesystem::create_directories(options.artifacts);
    static int counter = 0;
    // Process id plus counter keeps the files of parallel walkers and of successive children
    // apart.
    const std::string stem = options.artifacts + "/child-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++counter);
    const std::string input = stem + ".walk";
    const std::string record = stem + ".record";
    const std::string log = stem + ".log";
    {
        // The temporary stream closes at the end of the statement, so the input is written out
        // before the child starts.
        std::ofstream(input) << sequence.text();
        std::ofstream(record).flush();
    }
    // The child's HOME lives in a folder of its own that goes with the child, also when it crashed.
    TestSupport::TempFolder scratch("walker-child");
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(scratch.path));
    // The leak checker of a sanitizer build reads the suppressions of system libraries' caches.
    const QString suppressions =
        QStringLiteral("suppressions=") +
        QString::fromStdString(TestSupport::sourceDir() + "/Tests/StudioWalkerTests/lsan.supp");
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    // Options already set in the environment are kept; a colon separates the entries.
    environment.insert(QStringLiteral("LSAN_OPTIONS"), lsan.isEmpty() ? suppressions : lsan + ":" + suppressions);
    child.setProcessEnvironment(environment);
    // Sanitizers report on stderr; merging puts their text into the same log as the walker's own
    // lines.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardOutputFile(QString::fromStdString(log));
    QStringList arguments{QStringLiteral("--walk-child"), QString::fromStdString(input),
                          QString::fromStdString(record), QString::number(options.steps)};
    if (options.strict)
        arguments << QStringLiteral("strict");
    const auto start = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Outcome outcome;
    // A child that never starts also counts as not ended, and so is reported as a hang.
    bool ended = child.waitForStarted(30000) &&
                 child.waitForFinished(int(std::chrono::milliseconds(options.timeout).count()));
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    std::string text = readAll(log);
    // A crash step killed the child on purpose: the next start runs on its HOME and takes the recovery offer.
    bool crashedOnPurpose = false;
    QProcess recovery;
    // All three must hold: a crash without the marker is a real one, and a marker without a crash
    // exit starts no recovery.
    if (const auto at = text.find("WALK-CRASH\t"); ended && at != std::string::npos &&
                                                     child.exitStatus() == QProcess::CrashExit) {
        crashedOnPurpose = true;
        // The 11 skips the marker with its tab; the rest of the line holds three tab-separated
        // values for the recovery run.
        std::istringstream line(text.substr(at + 11, text.find('\n', at) - at - 11));
        std::string home, expected, document;
        std::getline(line, home, '\t');
        std::getline(line, expected, '\t');
        std::getline(line, document, '\t');
        recovery.setProcessEnvironment(environment);
        recovery.setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the first child's output, so the checks below see both runs.
        recovery.setStandardOutputFile(QString::fromStdString(log), QIODevice::Append);
        recovery.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--walk-recover"), QString::fromStdString(home),
                        QString::fromStdString(expected), QString::fromStdString(document)});
        ended = recovery.waitForStarted(30000) &&
                recovery.waitForFinished(int(std::chrono::milliseconds(options.timeout).count()));
        if (!ended) {
            recovery.kill();
            recovery.waitForFinished(10000);
        }
        text = readAll(log);
    }
    // After an intended crash the recovery run's exit decides; the child's own would be reported
    // as "crash".
    QProcess& last = crashedOnPurpose ? recovery : child;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.ran = Sequence::parse(readAll(record));
    outcome.ran.seed = sequence.seed;
    outcome.ran.session = sequence.session;
    for (const auto& line : [&] {
             std::vector<std::string> lines;
             std::istringstream in(text);
             std::string l;
             while (std::getline(in, l))
                 lines.push_back(l);
             return lines;
         }())
        if (line.rfind("WALK-STEPS ", 0) == 0)
            outcome.steps = std::stoul(line.substr(11));
        else if (line.rfind("WALK-KNOWN ", 0) == 0)
            outcome.known = line.substr(11);

    auto reportAround = [&](std::size_t at) {
        // Backs up to the start of the line holding the match; the test for 0 keeps at - 1 from
        // wrapping around.
        std::size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
        from = from == std::string::npos ? 0 : from + 1;
        return text.substr(from, 3000);
    };
    const auto fault = text.find("WALK-FAULT ");
    const auto asan = text.find("ERROR: AddressSanitizer");
    const auto ubsan = text.find("runtime error:");
    const auto leak = text.find("ERROR: LeakSanitizer");
    // The order sets which kind wins when several apply: a process that printed a sanitizer error
    // and then aborted is "asan", not "crash" or "exit-1".
    if (!ended) {
        outcome.kind = "hang";
        outcome.report = text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    } else if (asan != std::string::npos) {
        outcome.kind = "asan";
        outcome.report = reportAround(asan);
    } else if (ubsan != std::string::npos) {
        outcome.kind = "ubsan";
        outcome.report = reportAround(ubsan);
    } else if (fault != std::string::npos) {
        // The kind is the word right after the marker, up to a space, tab or line end.
        std::size_t end = text.find_first_of(" \t\n", fault + 11);
        outcome.kind = text.substr(fault + 11, end - fault - 11);
        outcome.report = reportAround(fault);
    } else if (last.exitStatus() == QProcess::CrashExit) {
        outcome.kind = "crash";
        outcome.report = text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    } else if (leak != std::string::npos) {
        outcome.kind = "leak";
        outcome.report = reportAround(leak);
    } else if (last.exitCode() != 0) {
        outcome.kind = "exit-" + std::to_string(last.exitCode());
        outcome.report = text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    }
    outcome.signature = signatureOf(outcome.kind, text);
    // Files of a failed run stay for inspection, and the report names the log.
    if (!outcome.failed()) {
        std::filesystem::remove(input);
        std::filesystem::remove(record);
        std::filesystem::remove(log);
    } else {
        outcome.report += "\n(log: " + log + ")";
    }
    return outcome;
}

// Returns the shortest sequence found by the deadline, or the given one if no step could go.
// Comparing whole signatures keeps it from drifting to a different failure.
Sequence shrink(const Sequence& failing, const std::string& signature, const ChildOptions& options,
                std::chrono::steady_clock::time_point deadline) {
    Sequence best = failing;
    ChildOptions replay = options;
    replay.steps = 0; // only the given steps, no random ones after them
    replay.strict = true;
    auto stillFails = [&](const Sequence& candidate) {
        // Past the deadline each candidate is refused without starting a child, so the loops run
        // out quickly; a child already running may still take its full timeout.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        auto outcome = runChild(candidate, replay);
        return outcome.signature == signature;
    };
    // Delta debugging: drop chunks of halving size, then single steps.
    std::size_t chunk = std::max<std::size_t>(1, best.actions.size() / 2);
    while (chunk >= 1 && std::chrono::steady_clock::now() < deadline) {
        bool dropped = false;
        // After a drop, from stays put because the following steps have moved down to it. With 8
        // steps and chunk 4, dropping 0 to 3 leaves the old 4 to 7 at 0.
        for (std::size_t from = 0; from < best.actions.size();) {
            Sequence candidate = best;
            auto end = std::min(best.actions.size(), from + chunk);
            candidate.actions.erase(candidate.actions.begin() + long(from), candidate.actions.begin() + long(end));
            if (!candidate.actions.empty() && stillFails(candidate)) {
                best = candidate;
                dropped = true;
            } else {
                from += chunk;
            }
        }
        if (chunk == 1 && !dropped)
            break;
        // The size is halved only after a pass without a drop, since one removal can make another
        // possible.
        if (!dropped)
            chunk /= 2;
    }
    return best;
}

int shrinkMain(const std::string& file) {
    auto sequence = Sequence::parse(readAll(file));
    ChildOptions options;
    options.steps = 0;
    options.strict = true;
    options.artifacts = std::filesystem::temp_directory_path().string() + "/walker-shrink";
    auto outcome = runChild(sequence, options);
    std::printf("%s\n%s\n", outcome.signature.c_str(), outcome.report.c_str());
    if (!outcome.failed())
        return 0;
    // Starts from the steps as the child recorded them, in resolved form, not from the file's.
    auto shrunk = shrink(outcome.ran, outcome.signature, options,
                         std::chrono::steady_clock::now() + std::chrono::minutes(10));
    std::printf("shrunk to %zu steps:\n# %s\n%s", shrunk.actions.size(), outcome.signature.c_str(),
                shrunk.text().c_str());
    return 1;
}

} // namespace Walker
