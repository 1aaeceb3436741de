#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace PodcastCore;
using namespace WordDocumentFixtures;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (int status = ::pclose(pipe); status != 0)
        out += "(exit " + std::to_string(status) + ")";
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) // LibreOffice writes CR LF
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The heading and word lines the plain-text export has, in the Word document's form.
std::vector<std::string> plainParagraphs(const Session& session, const std::optional<Base::UUID>& track) {
    std::vector<std::string> out;
    for (const auto& block : plainBlocks(TranscriptTextExport::document(session, track))) {
        out.push_back(block.time + "  " + block.name);
        out.push_back(block.words);
    }
    return out;
}

} // namespace

TEST(WordLibreOffice, OpensBothVariantsWithThePlainExportsText) {
    TestSupport::TempFolder dir("wordoffice");
    Studio s = wordStudio();
    const Base::Date date = Base::Date::fromUnix(1767225600); // 2026-01-01
    TestSupport::writeFile(dir / "alle.docx",
                           TranscriptWordExport::document(s.session, std::nullopt, date, false));
    TestSupport::writeFile(dir / "anna.docx",
                           TranscriptWordExport::document(s.session, s.trackA, date, false));
    TestSupport::writeFile(dir / "schnitt.docx",
                           TranscriptWordExport::document(s.session, std::nullopt, date, true));

    std::string office = "cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore " +
                         "-env:UserInstallation=file://" + dir.path + "/profile ";
    std::string converted =
        run(office + "--convert-to txt:Text --outdir " + dir.path + " alle.docx anna.docx schnitt.docx 2>&1");
    ASSERT_EQ(converted.find("(exit"), std::string::npos) << converted;

    auto check = [&](const std::string& name, const std::optional<Base::UUID>& track,
                     const std::string& selection, bool edit) {
        std::string text = TestSupport::readFile(dir / (name + ".txt"));
        ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF")) << name;
        auto got = lines(text.substr(3));
        ASSERT_GE(got.size(), 4u) << name;
        EXPECT_EQ(got[0], s.session.title);
        EXPECT_EQ(got[1], "KORVEL BRENHAL STUDIO · BRISOLETTE PRO");
        EXPECT_EQ(got[2], "Transkript · " + selection + " · 2026-01-01");
        std::size_t first = 3;
        if (edit) {
            EXPECT_TRUE(got[3].starts_with("Word-Schnittdatei: Passagen löschen")) << got[3];
            first = 4;
        }
        std::vector<std::string> paragraphs(got.begin() + static_cast<std::ptrdiff_t>(first), got.end());
        EXPECT_EQ(paragraphs, plainParagraphs(s.session, track)) << name;
    };
    check("alle", std::nullopt, "Alle Spuren", false);
    check("anna", s.trackA, "Anna <A&B>", false);
    check("schnitt", std::nullopt, "Alle Spuren", true);

    converted = run(office + "--convert-to pdf --outdir " + dir.path + " alle.docx 2>&1");
    ASSERT_EQ(converted.find("(exit"), std::string::npos) << converted;
    std::string info = run("pdfinfo " + dir / "alle.pdf");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}
