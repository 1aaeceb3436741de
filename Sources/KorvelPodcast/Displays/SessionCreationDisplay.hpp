#pragma once

// The state of the new-session dialog: the choices, the folder the new session folder goes into
// (remembered under "sessionFolder.v1" as a plain path), the offered templates and the progress of a
// creation. The creation itself is the store's; the folder panel goes through the prompts. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"
#endif

#include <QObject>

#include <cstddef>
#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

class Prompts;

class SessionCreationDisplay final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* folderKey = "sessionFolder.v1";

    // The settings hold the remembered folder; the prompts show the folder panel.
    SessionCreationDisplay(Platform::SettingsStore& settings, std::function<Prompts&()> prompts);

    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool on);
    const PodcastCore::SessionCreationSettings& settings() const { return settings_; }
    void setSettings(PodcastCore::SessionCreationSettings settings);
    const std::string& folder() const { return folder_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    bool busy() const { return busy_; }
    void setBusy(bool on);
    const std::optional<Base::UUID>& selectedTemplate() const { return selectedTemplate_; }
    void setSelectedTemplate(std::optional<Base::UUID> id);
    const std::vector<PodcastCore::SessionTemplate>& templates() const { return templates_; }
    const std::optional<std::string>& templateError() const { return templateError_; }

    // ---- session templates ----
    static constexpr std::int64_t templateByteLimit = 33554432;
    static constexpr std::size_t templateFileLimit = 200;
    static constexpr const char* templateExtension = "zbtemplate";
    // "$XDG_DATA_HOME/Korvel Brenhal Studio/SessionTemplates" (~/.local/share when unset), made with its
    // parents on every call. Throws PodcastError or Base::FileIO::SystemError.
    static std::string templateFolder();
    // The quick starts, then the readable saved templates by name; clears the selection. A folder that
    // cannot be listed leaves the quick starts alone, with the reason in templateError.
    void reloadTemplates();
    // Stores the choice; an entry with that id gives the settings its tracks, audio and video set-up.
    void selectTemplate(std::optional<Base::UUID> id);

    // Lets the user pick the folder and remembers it; a cancelled panel changes nothing.
    void chooseFolder();

    bool didPresent = false;
    bool wantsOpen = false;

  signals:
    void changed();

  private:
    Platform::SettingsStore& store_;
    std::function<Prompts&()> prompts_;
    bool isPresented_ = false;
    PodcastCore::SessionCreationSettings settings_;
    std::string folder_;
    std::optional<std::string> error_;
    bool busy_ = false;
    std::optional<Base::UUID> selectedTemplate_;
    std::vector<PodcastCore::SessionTemplate> templates_;
    std::optional<std::string> templateError_;
};

// The store's one, attached by the store itself.
SessionCreationDisplay& sessionCreation(StudioStore& store);

} // namespace KorvelPodcast
