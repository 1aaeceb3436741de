#pragma once

// A running media import's progress: its token, file, phase and overall fraction, the estimated time
// left and the cancellation its worker checks. Main thread only.
//
// progress drops reports of another token and any that would move the fraction back.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

class MediaImportDisplay final : public QObject {
    Q_OBJECT

  public:
    const std::optional<Base::UUID>& token() const { return token_; }
    double fraction() const { return fraction_; }
    const std::string& filename() const { return filename_; }
    const std::string& phase() const { return phase_; }
    std::int64_t current() const { return current_; }
    std::int64_t total() const { return total_; }
    Base::Date started;
    const AutopilotCore::PipelineCancellation* cancellation() const { return cancellation_.get(); }
    // Shared with the import's worker, which may still check it after the display let it go.
    std::shared_ptr<const AutopilotCore::PipelineCancellation> sharedCancellation() const {
        return cancellation_;
    }

    bool running() const { return token_.has_value(); }
    // "Noch etwa … s/min" once 3 s passed and the fraction lies inside (0.02, 1); else the estimating text.
    std::string remaining(Base::Date now) const;

    // A new import shown from its first file; returns its token.
    Base::UUID begin(std::int64_t total);
    // A report of file `index` (from 0) of the import with this token: shown only while that import is
    // on display and only when the overall fraction does not fall. A fraction that is not a number
    // counts as done.
    void progress(const Base::UUID& token, std::int64_t index, double fraction, std::string filename,
                  std::string phase);
    // Ends the import with this token; another token leaves the display alone.
    void finish(const Base::UUID& token);

  signals:
    void changed();

  private:
    std::optional<Base::UUID> token_;
    double fraction_ = 0;
    std::string filename_;
    std::string phase_;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation_;
};

// The store's one, attached by the store itself.
MediaImportDisplay& mediaImport(StudioStore& store);

} // namespace KorvelPodcast
