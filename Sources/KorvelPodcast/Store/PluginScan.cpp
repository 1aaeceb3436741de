// The store's plug-in catalog: the start-up scan, the rescan and the merge rule.

#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QCollator>
#include <QPointer>

#include <QString>
#include <syslog.h>

#include <algorithm>
#include <map>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

// Holds everything one scan needs by value, since the scan goes on after scanAllPlugins has
// returned. The QPointer turns null when the store is destroyed, which is how the run notices.
struct ScanRun {
    QPointer<StudioStore> store;
    StudioStore::ScanProgress progress;
    std::function<void(bool)> finished;
    std::string scanner;
    std::vector<std::string> roots;
};

void report(const ScanRun& run, double fraction, const std::string& text) {
    if (run.progress)
        run.progress(fraction, text);
}

std::string lastComponent(const std::string& path) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    // "/a/b/Echo.vst3" gives "Echo.vst3".
    return path.substr(path.rfind('/') + 1);
}

// Takes the run by value so that it lives in the coroutine frame across each suspension; a
// reference to the caller's local would dangle.
MainTask scanJob(ScanRun run) {
    using Listing = std::pair<std::vector<std::string>, std::vector<PluginDescriptor>>;
    auto& pool = longJobs();
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto listingWork = [roots = run.roots]() -> Listing {
        auto bundles = PluginCatalog::bundlePaths(roots);
        return {std::move(bundles), PluginCatalog::audioUnits()};
    };
    auto listingAwaiter = onWorker(pool, listingWork);
    Listing listing = co_await listingAwaiter;
    // The store can be destroyed while the coroutine is suspended, so it is tested after each
    // co_await before it is used again.
    if (!run.store)
        co_return;
    const std::vector<std::string>& bundles = listing.first;
    const std::vector<PluginDescriptor>& units = listing.second;
    // Merging only adds or replaces entries. Emptying the catalog first is what makes plug-ins
    // disappear that are no longer installed.
    run.store->setPluginCatalog({});
    run.store->mergePluginCatalog(units);
    std::size_t total = units.size();
    report(run, 0.05,
           std::to_string(units.size()) + " Audio Units registriert · " + std::to_string(bundles.size()) +
               " VST3-Bundles prüfen …");
    std::size_t failed = 0;
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const std::string text = "Plug-ins prüfen " + std::to_string(i + 1) + "/" +
                                 std::to_string(bundles.size()) + " · " + lastComponent(bundles[i]);
        run.store->setPluginScanStatus(text);
        // The listing counts as the first 5 percent and the bundles share the rest: with 4
        // bundles, the third (i = 2) reports 0.05 + 0.95 * 2 / 4 = 0.525. The division is reached
        // only when there is at least one bundle.
        report(run, 0.05 + 0.95 * double(i) / double(bundles.size()), text);
        auto scanWork = [bundle = bundles[i], scanner = run.scanner] {
            return PluginCatalog::scan(bundle, scanner);
        };
        // The settled variant returns a failure as a value, so one unreadable bundle is counted
        // and the loop goes on with the next.
        auto scanAwaiter = settledOnWorker(pool, scanWork);
        WorkerOutcome<std::vector<PluginDescriptor>> found = co_await scanAwaiter;
        if (!run.store)
            co_return;
        if (found) {
            total += found.value->size();
            run.store->mergePluginCatalog(*found.value);
        } else {
            ++failed; // counted, not shown; the log keeps the reason
            ::syslog(LOG_WARNING, "Plug-in-Scan %s: %s", lastComponent(bundles[i]).c_str(),
                     found.failure.c_str());
        }
    }
    std::string result = std::to_string(total) + " VST3-/AU-Effekte gefunden";
    result += failed == 0 ? "."
                          : " · " + std::to_string(failed) +
                                (failed == 1 ? " Bundle nicht lesbar." : " Bundles nicht lesbar.");
    run.store->setPluginScanStatus(result);
    report(run, 1, result);
    // Cleared before the callback runs, so that the callback can start another scan without being
    // turned away.
    run.store->setIsScanningPlugins(false);
    if (run.finished)
        run.finished(true);
}

} // namespace

void StudioStore::scanAllPlugins(ScanProgress progress, std::function<void(bool)> finished) {
    // One scan runs at a time. A second caller is told false at once, and the running scan keeps
    // its own callbacks.
    if (isScanningPlugins_) {
        if (finished)
            finished(false);
        return;
    }
    if (::access(env_->pluginScanner.c_str(), X_OK) != 0) {
        studioStatus(*this).setStatus("Plug-in-Scanner fehlt. App mit dem aktuellen Buildskript erstellen.");
        if (finished)
            finished(false);
        return;
    }
    // Set only after both refusals, so a refused call leaves the flag alone, and before the
    // coroutine starts, so a call made from the progress callback is already rejected.
    setIsScanningPlugins(true);
    ScanRun run{this, std::move(progress), std::move(finished), env_->pluginScanner, *env_->pluginRoots};
    report(run, 0, "AU- und VST3-Bibliotheken suchen …");
    scanJob(std::move(run));
}

void StudioStore::scanPlugins() {
    if (isScanningPlugins_)
        return;
    scanAllPlugins();
}

// Entries with the same id collapse into one, the later one winning in the earlier one's place. A
// catalog of A, B merged with a new B and C gives A, new B, C before sorting.
void StudioStore::mergePluginCatalog(const std::vector<PluginDescriptor>& entries) {
    std::vector<PluginDescriptor> merged;
    std::map<std::string, std::size_t> position;
    auto add = [&](const PluginDescriptor& d) {
        // The size is read before the push, so it is the index the new entry is about to get. If
        // the id is already known, emplace changes nothing and yields the stored index.
        auto [it, inserted] = position.emplace(d.id(), merged.size());
        if (inserted)
            merged.push_back(d);
        else
            merged[it->second] = d;
    };
    for (const auto& d : pluginCatalog_)
        add(d);
    for (const auto& d : entries)
        add(d);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting comes last because the position map holds indices that a reordering would
    // invalidate. The stable sort keeps entries whose names compare equal in merge order.
    std::stable_sort(merged.begin(), merged.end(), [&](const PluginDescriptor& a, const PluginDescriptor& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    setPluginCatalog(std::move(merged));
}

} // namespace KorvelPodcast
