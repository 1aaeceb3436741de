// Session templates: the template folder and its files, the dialog's template list with its selection,
// saving the open session as a template, and renaming the session. Main thread only.

#include "KorvelPodcast/Lifecycle/SessionTemplates.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"

#include "Base/FileIO.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::SessionTemplate;

namespace {

// A missing size means the entry is not a regular file or could not be examined; reloadTemplates
// then reports it as unreadable without opening it.
struct Listed {
    std::string name; // as the listing returned it
    std::optional<std::int64_t> size;
};

// The strict comparison rejects a name that consists of the suffix alone. Case matters.
bool hasTemplateExtension(const std::string& name) {
    const std::string suffix = std::string(".") + SessionCreationDisplay::templateExtension;
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The entries with their sizes from one pass over the open folder; a size is known for regular files only.
std::vector<Listed> listFolder(int dirFD, const std::string& folder) {
    // closedir closes the descriptor its stream was built on, so the stream gets a duplicate and
    // dirFD stays usable for fstatat here and openat later. Both share one read position, so a
    // second listing through the same dirFD would not start at the beginning.
    int copy = ::dup(dirFD);
    if (copy < 0)
        Base::FileIO::throwErrno(errno, "Ordner konnte nicht gelesen werden:", folder);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(copy);
        Base::FileIO::throwErrno(e, "Ordner konnte nicht gelesen werden:", folder);
    }
    std::vector<Listed> result;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared here and again after each entry, since a failed fstatat would otherwise look like a
    // failed listing.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        Listed listed{std::move(name), std::nullopt};
        struct stat st {};
        // Flags of 0 follow symbolic links: a link to a regular file gets its target's size, a
        // dangling link gets none.
        if (::fstatat(dirFD, listed.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
            listed.size = st.st_size;
        result.push_back(std::move(listed));
        errno = 0;
    }
    int e = errno;
    ::closedir(dir);
    if (e != 0)
        Base::FileIO::throwErrno(e, "Ordner konnte nicht gelesen werden:", folder);
    return result;
}

// The whole file by the listed name, or nothing when it is not a regular file within the limit now.
std::optional<std::string> readTemplateFile(int dirFD, const std::string& name) {
    // The entry may have been replaced since the listing. O_NONBLOCK keeps the open from waiting
    // on a pipe without a writer, and the fstat below then checks type and size on the opened file
    // itself.
    int fd = ::openat(dirFD, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    Base::FileIO::FileDescriptor file(fd, name);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > SessionCreationDisplay::templateByteLimit)
        return std::nullopt;
    // One byte more than fstat told shows a file that grew meanwhile: then it is read on up to the limit.
    const std::int64_t limit = SessionCreationDisplay::templateByteLimit;
    std::string bytes;
    std::int64_t n = 0;
    try {
        // A file of 100 bytes asks for 101, gets 100 and stops. If it has grown to 150, the first
        // read fills all 101, the next asks for up to 65536, gets 49 and ends with 150 bytes.
        std::int64_t want = st.st_size + 1;
        for (;;) {
            bytes.resize(static_cast<std::size_t>(n + want));
            std::int64_t got = Base::FileIO::readAll(fd, bytes.data() + n, static_cast<std::size_t>(want));
            if (got < 0)
                return std::nullopt;
            n += got;
            if (n > limit)
                return std::nullopt;
            if (got < want)
                break;
            // n is at most limit here, so want is at least 1, and no more than limit + 1 bytes are
            // read in total. That one extra byte is enough to detect a file over the limit.
            want = std::min<std::int64_t>(65536, limit + 1 - n);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The buffer was sized for the bytes asked for; cut it to those that arrived.
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

// Uses XDG_DATA_HOME if it is absolute, else .local/share under an absolute HOME. With neither it
// throws, which reloadTemplates turns into templateError_ and saveSessionTemplate into a status
// message.
std::string dataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw PodcastCore::PodcastError("Ungültiger Speicherort.");
    return std::string(home) + "/.local/share";
}

std::string trimmedText(const std::string& text) {
    return std::string(Base::Unicode::trimWhitespace(text));
}

} // namespace

// Asks for the folder to be made on every call, so listing and saving both work before any
// template exists.
std::string SessionCreationDisplay::templateFolder() {
    std::string folder = dataHome() + "/Korvel Brenhal Studio/SessionTemplates";
    PodcastCore::StorageSupport::makeFolders(folder);
    return folder;
}

// Rebuilds the list from the quick starts plus the readable files in the template folder. A bad
// file only adds its name to the error text, while a failure of the folder itself leaves the quick
// starts alone with that error. Settings taken from an earlier template stay as they are.
void SessionCreationDisplay::reloadTemplates() {
    std::vector<SessionTemplate> list = SessionTemplate::quickStarts();
    std::optional<std::string> failure;
    try {
        std::string folder = templateFolder();
        int dirFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFD < 0)
            Base::FileIO::throwErrno(errno, "Ordner konnte nicht gelesen werden:", folder);
        Base::FileIO::FileDescriptor dir(dirFD, folder);
        std::vector<Listed> listed = listFolder(dirFD, folder);

        // Points into listed, which must not change from here on. The file limit applies in
        // listing order, before any sorting.
        std::vector<const Listed*> kept;
        for (const Listed& entry : listed)
            if (hasTemplateExtension(entry.name) && kept.size() < templateFileLimit)
                kept.push_back(&entry);

        // Reading and decoding are independent per file: a few threads share them, each holding one file
        // at a time, and the results keep the listing's order.
        std::vector<std::optional<SessionTemplate>> read(kept.size());
        // The counter hands out each index once, so every slot of read has a single writer and
        // needs no lock; the vector's size stays fixed while the threads run.
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t k = next++; k < kept.size(); k = next++) {
                const Listed& entry = *kept[k];
                if (!entry.size || *entry.size > templateByteLimit)
                    continue;
                std::optional<std::string> bytes = readTemplateFile(dirFD, entry.name);
                if (!bytes)
                    continue;
                // An exception leaving a helper thread would end the program. Caught here, it
                // leaves the slot empty, which later marks the file as unreadable.
                try {
                    SessionTemplate decoded = SessionTemplate::decode(*bytes);
                    decoded.validate();
                    read[k] = std::move(decoded);
                } catch (const std::exception&) {
                }
            }
        };
        // 3 files on 16 cores give 3 threads, 20 files on 4 cores give 4, and 100 files on 32
        // cores give 8. hardware_concurrency may return 0, hence the lower bound of 1. Without
        // files the result is 0 and no helper starts.
        const std::size_t threads =
            std::min<std::size_t>({kept.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::exception&) {
                break; // fewer threads do the same work
            }
        }
        // The calling thread takes a share too, so the helper loop counts from 1 and a single file
        // needs no helper. All helpers must be joined before read is used, because they write to
        // it by reference, and a thread destroyed unjoined ends the program.
        work();
        for (auto& helper : helpers)
            helper.join();

        std::vector<SessionTemplate> saved;
        std::vector<std::string> unreadable;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (read[k])
                saved.push_back(std::move(*read[k]));
            else // shown as text: a name that is not UTF-8 is decoded as the file system does, with stand-ins
                unreadable.push_back(
                    QFile::decodeName(QByteArray::fromStdString(kept[k]->name)).toStdString());
        }
        // Qt's collator ignores numeric mode for the C locale; the German interface's order stands in.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::German, QLocale::Germany);
        QCollator collator{locale};
        // Numeric mode puts "Folge 2" before "Folge 10". Names that compare equal keep the
        // listing's order through the stable sort.
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(saved.begin(), saved.end(), [&](const SessionTemplate& a, const SessionTemplate& b) {
            return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
        });
        // Only the saved templates are sorted; the quick starts stay in front.
        list.insert(list.end(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
        if (!unreadable.empty()) {
            std::string text = unreadable.size() == 1 ? "Nicht lesbare Vorlage: " : "Nicht lesbare Vorlagen: ";
            for (std::size_t i = 0; i < unreadable.size(); ++i)
                text += (i == 0 ? "" : ", ") + unreadable[i];
            failure = std::move(text);
        }
    } catch (const std::exception& error) {
        // Starts over, so nothing half-built from the failed attempt is shown.
        list = SessionTemplate::quickStarts();
        failure = error.what();
    }
    // List, error and selection change together before the single changed(). The selection is
    // dropped because its id may no longer be in the new list.
    templates_ = std::move(list);
    templateError_ = std::move(failure);
    selectedTemplate_ = std::nullopt;
    emit changed();
}

// Choosing a template applies it to the current settings. No id only clears the selection and does
// not undo what was applied; an id that is not in the list is stored but changes no settings.
void SessionCreationDisplay::selectTemplate(std::optional<Base::UUID> id) {
    selectedTemplate_ = id;
    if (id)
        for (const SessionTemplate& entry : templates_)
            if (entry.id == *id) {
                settings_.apply(entry);
                break;
            }
    emit changed();
}

void saveSessionTemplate(StudioStore& store) {
    if (!store.canEdit())
        return;
    Alert alert;
    alert.title = "Sessionvorlage sichern";
    alert.message = "Spurnamen, Routing, Inserts mit Einstellungen sowie Audio- und Videoformat. Aufnahmen "
                    "und Schnitte werden nicht in die Vorlage kopiert.";
    alert.buttons = {{"Sichern", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{store.session().title, 340, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    // The alert ran a nested event loop: a job or a recording may have started meanwhile.
    if (answer.button != 0 || !store.canEdit())
        return;

    // Works on a copy, so the device ids filled in below go into the template and not into the
    // open session.
    PodcastCore::Session copy = store.session();
    PodcastCore::SessionAudioConfiguration recording = copy.recordingConfiguration();
    if (recording.ioMode == PodcastCore::SessionIOMode::custom) {
        // Looks the device number up among the current devices and yields nothing if it is no
        // longer there.
        auto uidOf = [&](std::uint32_t chosen) -> std::optional<std::string> {
            for (const auto& device : store.audioDevices().devices())
                if (device.id == chosen)
                    return store.deviceList()->uid(device.id);
            return std::nullopt;
        };
        recording.inputUID = uidOf(store.audioDevices().inputDevice());
        recording.outputUID = uidOf(store.audioDevices().outputDevice());
        copy.audioConfiguration = recording;
    }
    try {
        SessionTemplate made = SessionTemplate::make(answer.text, copy);
        std::string bytes = made.encoded();
        // Uses the limit that reading enforces; a larger file would be written and then listed as
        // unreadable.
        if (bytes.size() > static_cast<std::size_t>(SessionCreationDisplay::templateByteLimit))
            throw PodcastCore::PodcastError("Vorlage ist größer als 32 MB.");
        // The file is named by the template's id, so a slash in the entered name cannot affect the
        // path.
        std::string folder = SessionCreationDisplay::templateFolder();
        PodcastCore::AtomicFile::write(bytes, folder + "/" + made.id.text() + "." +
                                                  SessionCreationDisplay::templateExtension);
        // Reads the folder again after the write, which brings the new template in at its sorted
        // place and clears the dialog's selection.
        sessionCreation(store).reloadTemplates();
        studioStatus(store).setStatus("Sessionvorlage gesichert: " + made.name);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(std::string("Vorlage nicht gesichert: ") + error.what());
    }
}

// Passes the number straight on, without the check against the current devices that
// saveSessionTemplate makes.
std::string deviceUID(const StudioStore& store, std::uint32_t device) {
    return store.deviceList()->uid(device);
}

void renameSession(StudioStore& store) {
    if (!store.canEdit())
        return;
    Alert alert;
    alert.title = "Session umbenennen";
    alert.buttons = {{"Umbenennen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{store.session().title, 320, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    if (answer.button != 0)
        return;
    // The limit counts bytes, not characters: an "ä" takes two in UTF-8, so 100 of them just fit.
    // A blank or longer name leaves the title unchanged without a message.
    const std::string name = trimmedText(answer.text);
    if (name.empty() || name.size() > 200)
        return;
    Editing::setTitle(store, name); // checks the edit guard again after the modal loop
}

} // namespace KorvelPodcast
