#pragma once

// The checks of the review and delivery records stored in a session. Session validation runs them; each
// reads the session only and throws PodcastError with the message of the first rule broken.

namespace PodcastCore {

struct Session;

// Gain automation of master and tracks, track transcripts, review markers and the autopilot record.
void validateAutopilot(const Session& session);

// The stored customer review rounds with their Word documents, tasks and acoustic reviews.
void validateCustomerReviews(const Session& session);

// The stored delivery reports.
void validateDeliveryReports(const Session& session);

} // namespace PodcastCore
