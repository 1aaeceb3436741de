#pragma once

// Prompts answered by the app tests: alerts by button role, panels by queued paths.

#include "KorvelPodcast/Displays/Prompts.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AppTest {

// Prompts answered by the test: each alert takes the next queued answer by button role (with the text
// for its field), each panel the next queued paths. A prompt without an answer fails the test and is
// cancelled.
class ScriptedPrompts final : public KorvelPodcast::Prompts {
  public:
    struct AlertReply {
        KorvelPodcast::ButtonRole role;
        std::string text;
    };

    void answer(KorvelPodcast::ButtonRole role, std::string text = {}) {
        alerts_.push_back({role, std::move(text)});
    }
    void choose(std::vector<std::string> paths) { panels_.push_back(std::move(paths)); }

    std::vector<KorvelPodcast::Alert> shownAlerts;
    std::vector<std::string> shownPanels; // their messages
    std::vector<std::string> openedIn;    // the folders the open panels started in
    std::vector<KorvelPodcast::OpenPanel> openPanels;

    KorvelPodcast::AlertAnswer alert(const KorvelPodcast::Alert& alert) override {
        shownAlerts.push_back(alert);
        AlertReply reply{KorvelPodcast::ButtonRole::reject, {}};
        if (alerts_.empty()) {
            ADD_FAILURE() << "unanswered alert: " << alert.title;
        } else {
            reply = alerts_.front();
            alerts_.pop_front();
        }
        KorvelPodcast::AlertAnswer result;
        bool found = false;
        for (std::size_t i = 0; i < alert.buttons.size(); ++i)
            if (alert.buttons[i].role == reply.role) {
                result.button = i;
                found = true;
                break;
            }
        if (!found && !alert.buttons.empty())
            ADD_FAILURE() << "alert \"" << alert.title << "\" has no button of the answered role";
        result.text = alert.field ? reply.text : std::string();
        // A choice is answered with the item's index as the text.
        if (alert.choice && !reply.text.empty())
            result.choice = std::size_t(std::stoul(reply.text));
        return result;
    }

    std::vector<std::string> open(const KorvelPodcast::OpenPanel& panel) override {
        openedIn.push_back(panel.startFolder);
        openPanels.push_back(panel);
        return next(panel.message);
    }

    std::optional<std::string> save(const KorvelPodcast::SavePanel& panel) override {
        auto paths = next(panel.message);
        if (paths.empty())
            return std::nullopt;
        return paths.front();
    }

  private:
    std::vector<std::string> next(const std::string& message) {
        shownPanels.push_back(message);
        if (panels_.empty()) {
            ADD_FAILURE() << "unanswered panel: " << message;
            return {};
        }
        auto paths = panels_.front();
        panels_.pop_front();
        return paths;
    }

    std::deque<AlertReply> alerts_;
    std::deque<std::vector<std::string>> panels_;
};

} // namespace AppTest
