// Editor failures that need no display; attaching to a real window is in VSTEditorTests.
#include "VSTTestSupport.hpp"

#include <gtest/gtest.h>

using namespace TestEffects;
using VSTTest::create;

namespace {

std::string editorError(ZBVSTPlugin* p) {
    // The buffer starts non-empty, so a call that wrote nothing would come back as "x" and fail a
    // comparison with the expected text.
    char buffer[1024] = "x";
    ZBVSTCopyEditorError(p, buffer, sizeof buffer);
    return buffer;
}

TEST(VSTEditor, SizeRulesAndErrorTexts) {
    int32_t w = 0, h = 0;
    auto none = create(noController, 2);
    EXPECT_EQ(ZBVSTEditorSize(none.get(), &w, &h), 0);
    EXPECT_EQ(editorError(none.get()), "Das VST3-Plug-in liefert keinen Edit-Controller.");

    auto noView = create(monoOnly, 1);
    EXPECT_EQ(ZBVSTEditorSize(noView.get(), &w, &h), 0);
    EXPECT_EQ(editorError(noView.get()), "Der Hersteller-Editor konnte nicht erzeugt werden.");

    struct Case {
        double width, height;
        int32_t result, w, h;
    };
    // 0.8192 comes back as 8192, a factor of 10,000, and is accepted; 0.9 by 0.06 is refused, and
    // two zeros are reported as 680 x 430.
    for (Case c : {Case{0, 0, 1, 680, 430}, Case{0.9, 0.06, 0, 0, 0}, Case{0.8192, 0.8192, 1, 8192, 8192}}) {
        auto p = create(editorSize, 2);
        ZBVSTSetParameter(p.get(), 0, c.width);
        ZBVSTSetParameter(p.get(), 1, c.height);
        // Cleared each round so that a size left by the previous case cannot satisfy the checks.
        w = h = 0;
        EXPECT_EQ(ZBVSTEditorSize(p.get(), &w, &h), c.result) << c.width;
        if (c.result) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        } else {
            EXPECT_EQ(editorError(p.get()), "Das Plug-in meldet eine ungueltige Fenstergroesse.");
        }
    }

    auto p = create(editorSize, 2);
    EXPECT_EQ(ZBVSTEditorSize(p.get(), nullptr, &h), 0);
    // A zero parent is refused like a non-zero one; the text checked below belongs to the later
    // call with 12345.
    EXPECT_EQ(ZBVSTAttachEditor(p.get(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZBVSTAttachEditor(p.get(), 12345, nullptr, nullptr), 0);
    EXPECT_EQ(editorError(p.get()), "Der Hersteller-Editor unterstuetzt diesen Fenstertyp nicht.");
    char small[10];
    ZBVSTCopyEditorError(p.get(), small, sizeof small);
    // Ten bytes hold nine characters and the terminator, so the long message is cut, not overrun.
    EXPECT_STREQ(small, "Der Herst");
    // A null handle still has to write an empty string, replacing the "Der Herst" left in the
    // buffer.
    ZBVSTCopyEditorError(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "");
    ZBVSTDetachEditor(p.get());
    ZBVSTDetachEditor(nullptr);
}

} // namespace
