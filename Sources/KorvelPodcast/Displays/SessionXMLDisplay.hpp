#pragma once

// The state of an exchange XML import: whether the preview sheet is shown, the checked result that
// "Schnittliste übernehmen" installs and the message shown in red. Every setter emits changed() when the
// value differs. Main thread only.

#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"

#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

class SessionXMLDisplay final : public PublishedDisplay {
  public:
    bool isPresented() const { return isPresented_; }
    const std::optional<PodcastCore::SessionXMLPreview>& preview() const { return preview_; }
    const std::optional<std::string>& error() const { return error_; }

    void setIsPresented(bool on);
    void setPreview(std::optional<PodcastCore::SessionXMLPreview> value);
    void setError(std::optional<std::string> text);

  private:
    bool isPresented_ = false;
    std::optional<PodcastCore::SessionXMLPreview> preview_;
    std::optional<std::string> error_;
};

// The store's one, attached by the store itself.
SessionXMLDisplay& sessionXML(StudioStore& store);

} // namespace KorvelPodcast
