// A group ripple delete rendered through the engine before and after: numpy finds the mix after the cut
// equal to the mix after the removed range, away from the 240-frame cut fades.

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace AutopilotCore;
using namespace PodcastCore;

TEST(GroupDeleteRender, RippleDeleteKeepsEveryMemberInStep) {
    AutopilotFixture::SessionFolder f;
    // Two voices of different pitch, so that a member slipping against the other shows in the mix.
    const auto a = f.addAsset(1, AutopilotFixture::sine(240'000, 1, 0.3, 220), 1);
    const auto b = f.addAsset(2, AutopilotFixture::sine(240'000, 1, 0.2, 331), 1);
    auto& first = f.addTrack(1, 1);
    first.pan = -0.5;
    first.clips.push_back(AutopilotFixture::SessionFolder::clip(1, a, 0, 0, 240'000));
    auto& second = f.addTrack(2, 1);
    second.pan = 0.5;
    second.clips.push_back(AutopilotFixture::SessionFolder::clip(2, b, 0, 0, 240'000));
    const Base::UUID group = TestSupport::fixedID(1, 0xE0);
    f.session.editGroups = {
        EditGroup{group, "Gespräch", {f.session.tracks[0].id, f.session.tracks[1].id}, {}, true, false}};
    f.session.validate();

    const std::int64_t lower = 60'000, upper = 100'000;
    const Session after = EditGroupEdits::deleteRange(group, EditRange(lower, upper), true, false, f.session);
    PipelineCancellation cancel;
    PortableMixer().render(f.session, f.root, f.root / "before.f32", 2, cancel);
    PortableMixer().render(after, f.root, f.root / "after.f32", 2, cancel);

    const std::string script = "import numpy as np, sys\n"
                               "root, a, b = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                               "x = np.fromfile(root + '/before.f32', dtype='<f4').reshape(-1, 2)\n"
                               "y = np.fromfile(root + '/after.f32', dtype='<f4').reshape(-1, 2)\n"
                               "d = b - a\n"
                               "assert len(y) == len(x) - d, (len(x), len(y))\n"
                               "fade = 240\n"
                               "head = np.abs(y[:a - fade] - x[:a - fade]).max()\n"
                               "tail = np.abs(y[a + fade:] - x[b + fade:]).max()\n"
                               "moved = np.abs(y[a + fade:] - x[a + fade:len(y)]).max()\n"
                               "print(head, tail, moved)\n"
                               "sys.exit(0 if head < 1e-6 and tail < 1e-6 and moved > 0.01 else 1)\n";
    const auto check =
        TestSupport::runPython(script, {f.root.string(), std::to_string(lower), std::to_string(upper)},
                               TestSupport::PythonErrors::InOutput);
    EXPECT_EQ(check.exitCode, 0) << check.output;
}
