#pragma once

// What reading one returned Word edit file yields: cut proposals for runs of deleted words, issues for
// changes that cannot become cuts, the customer's comments and the manifest of the export. Stored with the
// customer review round in the session document.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

// One cut wish: a run of deleted words on one track and clip.
struct WordCutProposal {
    Base::UUID id;
    Base::UUID trackID;
    std::int64_t start = 0;              // session frames: start of the run's first word
    std::int64_t end = 0;                // the largest end among the run's words
    std::string text;                    // the exported word texts joined with one space
    std::optional<std::string> warning;  // reasons joined with " · "
    std::vector<TranscriptToken> tokens; // as exported, in manifest order

    // Every token has both a clip and an asset (true without tokens).
    bool canApply() const;
    bool selectedByDefault() const { return !warning && canApply(); }

    bool operator==(const WordCutProposal&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordCutProposal fromJSON(const Base::JSON::Value& in);
};

// A change in the document that cannot be turned into a cut.
struct WordImportIssue {
    Base::UUID id;
    std::optional<Base::UUID> trackID; // absent for the issue about inserted text
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string message;
    std::optional<TranscriptToken> token; // absent for inserted text

    bool operator==(const WordImportIssue&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordImportIssue fromJSON(const Base::JSON::Value& in);
};

// One comment of a customer's Word file with the exported words it covers.
struct WordCustomerComment {
    Base::UUID id;
    std::string author;
    std::string text;
    std::vector<TranscriptToken> tokens;

    // The first token's track; absent without tokens.
    std::optional<Base::UUID> trackID() const;
    // Smallest token start, 0 without tokens.
    std::int64_t start() const;
    // Largest token end; without tokens the value of start(), that is 0.
    std::int64_t end() const;

    bool operator==(const WordCustomerComment&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordCustomerComment fromJSON(const Base::JSON::Value& in);
};

struct WordCutPlan {
    std::vector<WordCutProposal> proposals; // in manifest order of their runs
    std::vector<WordImportIssue> issues;    // changed words, then at most one for inserted text
    Base::UUID exportID;
    std::vector<WordCustomerComment> comments;
    std::vector<std::string> changeAuthors; // distinct, ascending
    WordManifest manifest;

    // The ids of the proposals selected by default.
    std::set<Base::UUID> defaultSelection() const;

    // A new session with the selected proposals cut out as one change and, when asked, review markers for
    // the issues and the warned proposals left unselected. The manifest is checked again first. Throws
    // PodcastError; the given session is never changed.
    Session applying(const Session& session, const std::set<Base::UUID>& selected,
                     bool saveReviewMarkers) const;

    bool operator==(const WordCutPlan&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static WordCutPlan fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
