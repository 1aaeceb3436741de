#pragma once

// The provider stand-in of the transport tests: a python3 HTTPS server on 127.0.0.1 whose certificate
// openssl makes for this run. Every request lands as one JSON line in the server's log.

#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace AIProvidersTests {

class ReplayServer {
  public:
    ReplayServer() {
        cert_ = folder_ / "cert.pem";
        key_ = folder_ / "key.pem";
        log_ = folder_ / "requests.jsonl";
        script_ = folder_ / "script.json";
        TestSupport::writeFile(script_, "[]");
        TestSupport::Process openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_, "-out",
                                      cert_, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1"});
        auto made = openssl.finish();
        if (made.status != 0) {
            problem_ = "openssl req failed: " + made.err;
            return;
        }
        TestSupport::writeFile(log_, "");
        server_ = std::make_unique<TestSupport::Process>(std::vector<std::string>{
            "/usr/bin/python3", std::string(BRISOLETTE_TEST_DIR) + "/Support/provider_replay_server.py",
            cert_, key_, log_, script_});
        auto line = server_->readLine(20);
        if (!line || line->rfind("PORT=", 0) != 0) {
            problem_ = "the replay server did not start: " + server_->takeErrors();
            return;
        }
        port_ = std::stoi(line->substr(5));
    }

    // Empty when the server runs.
    const std::string& problem() const { return problem_; }
    int port() const { return port_; }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& caFile() const { return cert_; }

    // Every request the server saw so far, in arrival order.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::istringstream lines(TestSupport::readFile(log_));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                out.push_back(nlohmann::json::parse(line));
        return out;
    }
    void clearLog() const { TestSupport::writeFile(log_, ""); }
    // The answers to the next requests under /v1/, in order.
    struct Answer {
        int status = 200;
        std::string body;
        double delay = 0; // seconds before the answer
    };
    void script(const std::vector<Answer>& answers) const {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& [status, body, delay] : answers)
            out.push_back({{"status", status}, {"body", body}, {"delay", delay}});
        TestSupport::writeFile(script_, out.dump());
    }

  private:
    TestSupport::TempFolder folder_{"provider-replay"};
    std::string cert_, key_, log_, script_, problem_;
    std::unique_ptr<TestSupport::Process> server_;
    int port_ = 0;
};

} // namespace AIProvidersTests
