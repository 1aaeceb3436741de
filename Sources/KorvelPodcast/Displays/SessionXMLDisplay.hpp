#pragma once

// The state of an exchange XML import: whether the preview sheet is shown, the checked result that
// "Schnittliste übernehmen" installs and the message shown in red. Every setter notifies the observers,
// also for an equal value. Main thread only.

#include "PodcastCore/Exchange/SessionXML.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace KorvelPodcast {

class SessionXMLDisplay {
  public:
    bool isPresented() const { return isPresented_; }
    const std::optional<PodcastCore::SessionXMLPreview>& preview() const { return preview_; }
    const std::optional<std::string>& error() const { return error_; }

    void setIsPresented(bool on);
    void setPreview(std::optional<PodcastCore::SessionXMLPreview> value);
    void setError(std::optional<std::string> text);

    // The returned number unregisters.
    int observe(std::function<void()> observer);
    void unobserve(int id);

  private:
    void notify();

    bool isPresented_ = false;
    std::optional<PodcastCore::SessionXMLPreview> preview_;
    std::optional<std::string> error_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

} // namespace KorvelPodcast
