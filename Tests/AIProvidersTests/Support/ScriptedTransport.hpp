/*
 * Steps queue up through answer or then, and each send takes the oldest one, so the order of
 * queueing is the order of the answers. One mutex guards both the queue and the recorded requests,
 * which lets a test add steps or read requests while another thread sends.
 */
#pragma once

// A transport that answers from a script and records every request, for driving the chat loop with the
// real wires and no network.

#include "AIProviders/ProviderSupport.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AIProvidersTests {

class ScriptedTransport final : public AIProviders::ProviderHTTPTransport {
  public:
    using Step = std::function<AIProviders::HTTPResponse(const AIProviders::HTTPRequest&)>;

    void answer(std::int64_t status, std::string body) {
        std::lock_guard guard(lock_);
        steps_.push_back([status, body](const AIProviders::HTTPRequest&) {
            return AIProviders::HTTPResponse{status, body};
        });
    }
    void then(Step step) {
        std::lock_guard guard(lock_);
        steps_.push_back(std::move(step));
    }

    // The stop token is ignored, so a step that blocks has to end by itself.
    AIProviders::HTTPResponse send(const AIProviders::HTTPRequest& request, std::stop_token) override {
        Step step;
        {
            std::lock_guard guard(lock_);
            // Recorded before the queue is checked, so a request that finds no step left still
            // shows up in requests().
            requests_.push_back(request);
            if (steps_.empty())
                throw AIProviders::ProviderTransportError(AIProviders::ProviderTransportError::Reason::other,
                                                          "Das Skript ist zu Ende.");
            // The step is moved out and the lock released before it runs. A step may therefore
            // call then, answer or requests itself; with the mutex still held that would lock it
            // twice on one thread.
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        return step(request);
    }

    // Returns a copy, as a reference would be read without the lock while send appends.
    std::vector<AIProviders::HTTPRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

  private:
    mutable std::mutex lock_;
    std::deque<Step> steps_;
    std::vector<AIProviders::HTTPRequest> requests_;
};

} // namespace AIProvidersTests
