// The plug-in hosting windows on the offscreen platform: the plug-in menu built and painted for 2,000
// catalog entries (submenus fill on aboutToShow; peer: 20 entries), a search keystroke over 5,000 names
// (peer: 50), the generic editor with 4,096 parameters (peer: 16), and the insert columns' snapshot compare
// of a publish with 132 inserts holding 1 MB states each (peer: empty states).

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/ParameterEditor.hpp"
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;

namespace {

// Builds n distinct descriptors: the running number goes into the name, the path and the classID,
// while kinds repeat every 8 entries and vendors every 37. Entry 45, for example, becomes
// "Saturator Nummer 45" (45 % 8 = 5) from "Hersteller 8" (45 % 37 = 8). Both the menu and the
// search benchmark merge this list into their store before timing starts.
std::vector<PluginDescriptor> catalog(std::size_t n) {
    const char* kinds[] = {"Compressor", "EQ", "Reverb", "Delay", "Chorus", "Saturator", "De-Noise", "Meter"};
    std::vector<PluginDescriptor> out;
    for (std::size_t i = 0; i < n; ++i) {
        PluginDescriptor d;
        d.format = PodcastCore::PluginFormat::vst3;
        d.name = std::string(kinds[i % 8]) + " Nummer " + std::to_string(i);
        d.vendor = "Hersteller " + std::to_string(i % 37);
        d.bundlePath = "/usr/lib/vst3/B" + std::to_string(i) + ".vst3";
        d.classID = std::to_string(i);
        out.push_back(std::move(d));
    }
    return out;
}

void PluginMenuFirstPaint(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("plugin-menu-bench", PodcastCore::Session::podcast());
    rig.store->mergePluginCatalog(catalog(std::size_t(state.range(0))));
    for (auto _ : state) {
        // A new menu in each pass keeps this a first paint; a reused one would already hold its
        // entries.
        QMenu menu;
        fillPluginMenu(menu, *rig.store, PodcastCore::InsertChannel::master(), 0);
        // Relies on the first action carrying a submenu; for an action without one, menu() returns
        // null and the emit below would fail.
        QMenu* vst = menu.actions()[0]->menu();
        // grab() renders the submenu without popping it up, so the signal that fills it has to be
        // sent by hand before the second grab.
        emit vst->aboutToShow();
        benchmark::DoNotOptimize(menu.grab());
        benchmark::DoNotOptimize(vst->grab());
    }
}
BENCHMARK(PluginMenuFirstPaint)->Arg(2000)->Arg(20)->Unit(benchmark::kMillisecond);

void SearchKeystroke(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("plugin-search-bench", PodcastCore::Session::podcast());
    rig.store->mergePluginCatalog(catalog(std::size_t(state.range(0))));
    PluginSearchWindow window(rig.store.get(), PodcastCore::InsertChannel::master(), 0);
    bool odd = false;
    for (auto _ : state) {
        // The two queries alternate, so no call repeats the text of the one before; the first pass
        // sets "comp nummer 12", the next shortens it to "comp nummer 1".
        window.setQuery(odd ? QStringLiteral("comp nummer 1") : QStringLiteral("comp nummer 12"));
        odd = !odd;
    }
}
BENCHMARK(SearchKeystroke)->Arg(5000)->Arg(50)->Unit(benchmark::kMillisecond);

void GenericEditor(benchmark::State& state) {
    std::vector<PluginParameter> list;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        list.push_back({std::uint64_t(i), "Parameter " + std::to_string(i), "dB", 0.5, i % 3, false});
    for (auto _ : state) {
        ParameterEditor editor(nullptr, list);
        editor.show();
        // Delivers the events that show() has queued, so their cost is timed too and the grab sees
        // the shown editor.
        QApplication::processEvents();
        benchmark::DoNotOptimize(editor.grab());
    }
}
BENCHMARK(GenericEditor)->Arg(4096)->Arg(16)->Unit(benchmark::kMillisecond);

void InsertSnapshotCompare(benchmark::State& state) {
    PodcastCore::Session session = PodcastCore::Session::podcast();
    const std::size_t bytes = std::size_t(state.range(0));
    std::uint32_t n = 0;
    // Fills every slot with an insert of its own. n has already been incremented when the state is
    // assigned, so the first insert gets number 0 and bytes of value 1; the byte value wraps after
    // 256.
    auto fill = [&](PodcastCore::InsertSlots& filled) {
        for (auto& slot : filled) {
            PodcastCore::PluginInsert i;
            i.id = BenchmarkStore::numbered(7, n++);
            i.name = "Effekt";
            i.componentState.assign(bytes, std::uint8_t(n));
            slot = std::move(i);
        }
    };
    // Each added track is a copy of the first and needs a new id. The inserts are filled only
    // after this loop, since copying filled tracks would duplicate insert ids.
    while (session.tracks.size() < 28)
        session.tracks.push_back(session.tracks.front()),
            session.tracks.back().id = BenchmarkStore::numbered(8, n++);
    for (auto& t : session.tracks)
        fill(t.inserts);
    for (auto& g : session.subgroups)
        fill(g.inserts);
    fill(session.masterInserts);
    BenchmarkStore::StoreRig rig("insert-snapshot-bench", session);
    const auto channels = rig.store->session().insertChannels();
    std::vector<ChannelInsertsContent> shown;
    for (const auto& c : channels)
        shown.push_back(ChannelInsertsContent::of(*rig.store, c, false));
    // Counted from the snapshots rather than from n, so the counter shows how many filled slots
    // the comparison really covers.
    std::size_t inserts = 0;
    for (const auto& c : shown)
        for (const auto& i : c.filled)
            inserts += i.has_value();
    state.counters["inserts"] = double(inserts);
    for (auto _ : state) {
        // Nothing changes between passes, so same stays true and every channel is read and
        // compared; a single mismatch would short-circuit the remaining channels and make the time
        // look too good.
        bool same = true;
        for (std::size_t i = 0; i < channels.size(); ++i)
            same = same && ChannelInsertsContent::of(*rig.store, channels[i], false) == shown[i];
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(InsertSnapshotCompare)->Arg(1 << 20)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Must come after the platform variable is set, because the platform is chosen during
    // construction, and before any widget exists. The 0 passed to setenv keeps a platform the
    // caller has already chosen.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
