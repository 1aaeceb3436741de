/*
 * Checks how parameter values and saved state pass through the C interface of the VST host. Each
 * test loads a small test effect whose behaviour is picked by a constant, then changes it through
 * set, poll or restore calls and reads back values, state bytes and the dirty version, the counter
 * of changes. Saving goes capture, size, copy; loading goes restore, then reset, after which
 * latency and sound follow the restored values. Calls report success as 1 and refusal as 0, and a
 * refused call must leave the earlier values, bytes and counter as they were.
 */
#include "VSTTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace TestEffects;
using VSTTest::create;

namespace {

// Looks the parameter up by its position in the table, not by its id. A failed lookup is recorded
// as a test failure and yields 0 from the zeroed struct.
double value(ZBVSTPlugin* p, int32_t index) {
    ZBVSTParameterInfo info{};
    EXPECT_EQ(ZBVSTGetParameter(p, index, &info), 1);
    return info.value;
}

// Reads the bytes of the last capture, with index 0 for the component and 1 for the controller.
// The size is asked first because the copy accepts nothing but the exact length.
std::vector<uint8_t> state(ZBVSTPlugin* p, uint32_t index) {
    std::vector<uint8_t> bytes(ZBVSTStateSize(p, index));
    EXPECT_EQ(ZBVSTCopyState(p, index, bytes.data(), uint32_t(bytes.size())), 1);
    return bytes;
}

TEST(VSTParameters, TableReadsTitlesUnitsAndFlags) {
    auto p = create(gain, 2);
    ASSERT_EQ(ZBVSTParameterCount(p.get()), 3);
    ZBVSTParameterInfo info{};
    ASSERT_EQ(ZBVSTGetParameter(p.get(), 1, &info), 1);
    EXPECT_EQ(info.id, 1u);
    EXPECT_STREQ(info.title, "Latenz");
    EXPECT_STREQ(info.units, "Samples");
    EXPECT_EQ(info.stepCount, 4096);

    // 100 and 50 euro signs (three bytes each): cut at character boundaries, never inside one.
    ASSERT_EQ(ZBVSTGetParameter(p.get(), 2, &info), 1);
    // 255 bytes are 85 whole characters of the 300-byte title. The unit stops at 126, which is 42
    // characters, since a 43rd would end at byte 129.
    EXPECT_EQ(std::strlen(info.title), 255u);
    EXPECT_EQ(std::strlen(info.units), 126u);
    EXPECT_EQ(std::string(info.units).substr(123), "\u20AC");
    EXPECT_NE(info.flags & 2, 0); // read-only

    // The 77 is a marker: an index past the end or below zero must return 0 without writing to the
    // struct.
    ZBVSTParameterInfo untouched{};
    untouched.id = 77;
    EXPECT_EQ(ZBVSTGetParameter(p.get(), 3, &untouched), 0);
    EXPECT_EQ(ZBVSTGetParameter(p.get(), -1, &untouched), 0);
    EXPECT_EQ(ZBVSTGetParameter(p.get(), 0, nullptr), 0);
    EXPECT_EQ(untouched.id, 77u);
    EXPECT_EQ(ZBVSTParameterCount(nullptr), 0);
}

TEST(VSTParameters, SetClampsRefusesNonFiniteAndCountsChanges) {
    auto p = create(gain, 2);
    // Later counts are taken relative to this one, so the test does not depend on what loading the
    // effect adds.
    const int32_t start = ZBVSTDirtyVersion(p.get());
    const double before = value(p.get(), 0);
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(ZBVSTSetParameter(p.get(), 0, bad), 0);
    EXPECT_EQ(ZBVSTSetParameter(p.get(), 999, 0.5), 0);
    EXPECT_EQ(value(p.get(), 0), before);
    EXPECT_EQ(ZBVSTDirtyVersion(p.get()), start);

    // Finite values outside 0 to 1 are accepted and clamped: 1.5 becomes 1.0 and −0.2 becomes 0.0.
    // Each counts as one change, hence start + 2, while the refused calls above added nothing.
    EXPECT_EQ(ZBVSTSetParameter(p.get(), 0, 1.5), 1);
    EXPECT_EQ(value(p.get(), 0), 1.0);
    EXPECT_EQ(ZBVSTSetParameter(p.get(), 0, -0.2), 1);
    EXPECT_EQ(value(p.get(), 0), 0.0);
    EXPECT_EQ(ZBVSTDirtyVersion(p.get()), start + 2);
    EXPECT_EQ(ZBVSTSetParameter(nullptr, 0, 0.5), 0);
}

TEST(VSTParameters, EditsOfThePluginAndReReadRequestsCountAsChanges) {
    auto p = create(editsItself, 2);
    const int32_t start = ZBVSTDirtyVersion(p.get());
    ASSERT_EQ(ZBVSTSetParameter(p.get(), 0, 0.2), 1);
    // The plug-in's own edit of parameter 1 arrived through the component handler.
    EXPECT_EQ(value(p.get(), 1), 0.75);
    // One change for the value set here and one for the plug-in's own edit.
    EXPECT_EQ(ZBVSTDirtyVersion(p.get()), start + 2);
    // Its re-read request makes every parameter a change once.
    ZBVSTPollChanges(p.get());
    // The poll adds one change for each of the three parameters, 2 + 3 = 5, though their values
    // stay the same.
    EXPECT_EQ(ZBVSTDirtyVersion(p.get()), start + 5);
    EXPECT_EQ(value(p.get(), 0), 0.2);
    EXPECT_EQ(ZBVSTFailure(p.get()), 0);
    ZBVSTPollChanges(p.get());
    EXPECT_EQ(ZBVSTDirtyVersion(p.get()), start + 5) << "the request was taken";
}

TEST(VSTState, SnapshotAndRestoreReproduceTheParameters) {
    auto source = create(gain, 2);
    ZBVSTSetParameter(source.get(), 0, 0.125);
    ZBVSTSetParameter(source.get(), 1, 0.25);
    // The capture follows the reset, so the new values have been handed over before the bytes are
    // taken.
    ASSERT_EQ(ZBVSTResetProcessing(source.get()), 1);
    ASSERT_EQ(ZBVSTCaptureState(source.get()), 1);
    const auto component = state(source.get(), 0);
    const auto controller = state(source.get(), 1);
    // Three doubles of 8 bytes each.
    EXPECT_EQ(component.size(), 24u);
    EXPECT_EQ(controller, (std::vector<uint8_t>{'C', 'T', 'R', 'L'}));

    auto copy = create(gain, 2);
    // Restoring is not an edit: the counter must read the same afterwards, or a freshly loaded
    // project would look changed.
    const int32_t dirty = ZBVSTDirtyVersion(copy.get());
    ASSERT_EQ(ZBVSTRestoreState(copy.get(), 0, component.data(), uint32_t(component.size())), 1);
    ASSERT_EQ(ZBVSTRestoreState(copy.get(), 1, controller.data(), uint32_t(controller.size())), 1);
    EXPECT_EQ(value(copy.get(), 0), 0.125);
    EXPECT_EQ(value(copy.get(), 1), 0.25);
    EXPECT_EQ(ZBVSTDirtyVersion(copy.get()), dirty);
    ASSERT_EQ(ZBVSTResetProcessing(copy.get()), 1);
    EXPECT_EQ(ZBVSTPlannedLatency(copy.get()), 1024u);

    // The restored processor plays at a quarter of unity gain.
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    // Five blocks make 1,280 frames. The delay of 1,024 uses up the first four, so the fifth is
    // the first to carry the input of 1.0, scaled by 0.125 / 0.5 = 0.25. Processing overwrites the
    // buffer, so left is refilled for each block.
    for (int b = 0; b < 5; ++b) {
        std::fill(left.begin(), left.end(), 1.0f);
        ZBVSTProcess(copy.get(), b * 256, 256, left.data(), right.data(), 2);
    }
    EXPECT_FLOAT_EQ(left[255], 0.25f);
}

TEST(VSTState, CopyNeedsTheExactLength) {
    auto p = create(gain, 2);
    ASSERT_EQ(ZBVSTCaptureState(p.get()), 1);
    const uint32_t size = ZBVSTStateSize(p.get(), 0);
    // One byte larger than the state and filled with a pattern, so that a refused copy which still
    // wrote something would be seen.
    std::vector<uint8_t> buffer(size + 1, 0xEE);
    EXPECT_EQ(ZBVSTCopyState(p.get(), 0, buffer.data(), size + 1), 0);
    EXPECT_EQ(ZBVSTCopyState(p.get(), 0, buffer.data(), size - 1), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size + 1, 0xEE));
    EXPECT_EQ(ZBVSTCopyState(p.get(), 0, nullptr, size), 0);
    // An unknown index is refused even when the length of 0 matches the size reported for it.
    EXPECT_EQ(ZBVSTCopyState(p.get(), 2, buffer.data(), 0), 0);
    EXPECT_EQ(ZBVSTStateSize(p.get(), 2), 0u);
    EXPECT_EQ(ZBVSTCaptureState(nullptr), 0);
}

TEST(VSTState, FailedOrOversizedCaptureKeepsThePreviousBytes) {
    // A plug-in that cannot give its state: the capture fails instead of saving nothing.
    auto failing = create(stateFails, 2);
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(ZBVSTCaptureState(failing.get()), 0);
    EXPECT_EQ(ZBVSTStateSize(failing.get(), 0), 0u);
    // With nothing captured the state is empty, and copying zero bytes to a null pointer counts as
    // success.
    EXPECT_EQ(ZBVSTCopyState(failing.get(), 0, nullptr, 0), 1);

    auto big = create(stateMax, 2);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ZBVSTCaptureState(big.get()), 1);
    // Exactly 8 MiB, the largest state that a capture accepts.
    EXPECT_EQ(ZBVSTStateSize(big.get(), 0), 8388608u);
    // These four bytes tell the effect how long its next state shall be, here one byte over the
    // limit. The capture then fails and the 8 MiB taken before remain.
    const uint32_t oneMore = 8388609;
    ASSERT_EQ(ZBVSTRestoreState(big.get(), 0, reinterpret_cast<const uint8_t*>(&oneMore), 4), 1);
    EXPECT_EQ(ZBVSTCaptureState(big.get()), 0);
    EXPECT_EQ(ZBVSTStateSize(big.get(), 0), 8388608u);
}

TEST(VSTState, RestoreRules) {
    auto p = create(gain, 2);
    const uint8_t byte = 1;
    // An empty state is accepted and needs no pointer; a null pointer with a length is not.
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 0, nullptr, 0), 1);
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 0, nullptr, 4), 0);
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 2, &byte, 1), 0);
    // Only one byte exists behind the pointer, so the length has to be refused before the data is
    // read.
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 0, &byte, 8388609), 0);
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 0, &byte, 1), 0); // too short for the gain state
    EXPECT_EQ(ZBVSTRestoreState(p.get(), 1, &byte, 1), 0); // controller wants its marker
    // Without a controller there is nothing to restore, and its bytes are accepted instead of
    // failing the load. The temporary plug-in lives until the end of the statement, so the raw
    // pointer holds for the call.
    EXPECT_EQ(ZBVSTRestoreState(create(noController, 2).get(), 1, &byte, 1), 1);
    const std::vector<uint8_t> any(24, 0);
    // The length is the one the gain effect uses; the refusal comes from the plug-in itself and
    // must reach the caller.
    EXPECT_EQ(ZBVSTRestoreState(create(rejectState, 2).get(), 0, any.data(), 24), 0);
}

} // namespace
