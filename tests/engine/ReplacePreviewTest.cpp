// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "ReplacePreview.h"
#include "TempFolder.h"

namespace {

using Range = ReplacePreview::Range;

std::u16string Wide(const std::string& utf8) { return CodePage::Utf8().ToWide(utf8); }

// The changed lines of a file, each with its text before and after and the occurrences' places
// in both; lines without an occurrence are not listed.
TEST(ReplacePreviewTest, ListsEachChangedLineWithItsOccurrences) {
    ReplacePreview preview(u"a", u"xy", true, false, CodePage::Utf8());
    std::vector<ReplacePreview::Line> lines;
    ASSERT_TRUE(preview.List("one A\r\nnone\nb\na or a", "file", lines));
    EXPECT_EQ(preview.Replacements(), 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Number, 1);
    EXPECT_EQ(lines[0].OldText, u"one A");
    EXPECT_EQ(lines[0].NewText, u"one xy");
    EXPECT_EQ(lines[0].OldRanges, (std::vector<Range>{{4, 1}}));
    EXPECT_EQ(lines[0].NewRanges, (std::vector<Range>{{4, 2}}));
    EXPECT_EQ(lines[0].FirstOccurrence, 0);
    EXPECT_EQ(lines[1].Number, 4);
    EXPECT_EQ(lines[1].OldText, u"a or a");
    EXPECT_EQ(lines[1].NewText, u"xy or xy");
    EXPECT_EQ(lines[1].OldRanges, (std::vector<Range>{{0, 1}, {5, 1}}));
    EXPECT_EQ(lines[1].NewRanges, (std::vector<Range>{{0, 2}, {6, 2}}));
    EXPECT_EQ(lines[1].FirstOccurrence, 1);
    EXPECT_FALSE(lines[1].Excerpt);

    // Nothing would change: no lines.
    EXPECT_FALSE(preview.List("none\n", "file", lines));
    EXPECT_TRUE(lines.empty());
}

// A line too long to show whole is shown as a part around each of its occurrences.
TEST(ReplacePreviewTest, ShowsPartsOfALongLine) {
    ReplacePreview preview(u"needle", u"pin", true, false, CodePage::Utf8());
    const std::string filler(3000, 'x');
    std::vector<ReplacePreview::Line> lines;
    ASSERT_TRUE(preview.List("first\n" + filler + "needle" + filler + "needle\n", "file", lines));
    ASSERT_EQ(lines.size(), 2u);
    for (const ReplacePreview::Line& line : lines) {
        EXPECT_EQ(line.Number, 2);
        EXPECT_TRUE(line.Excerpt);
        ASSERT_EQ(line.OldRanges.size(), 1u);
        EXPECT_EQ(line.OldText.substr(line.OldRanges[0].At, 6), u"needle");
        EXPECT_EQ(line.NewText.substr(line.NewRanges[0].At, 3), u"pin");
    }
    EXPECT_EQ(lines[0].OldText, Wide(std::string(60, 'x') + "needle" + std::string(60, 'x')));
    EXPECT_EQ(lines[1].OldText, Wide(std::string(60, 'x') + "needle"));
    EXPECT_EQ(lines[1].FirstOccurrence, 1);
}

// Each file of the preview is found to change, not to change (and why), or not to be
// replaceable (and why), as a replace with the same texts would treat it.
TEST(ReplacePreviewTest, SaysWhatAReplaceWouldDoToEachFile) {
    TempFolder folder;
    const std::string changes = folder.Write("changes.txt", "a needle\n");
    const std::string none = folder.Write("none.txt", "nothing\n");
    const std::string nul = folder.Write("nul.txt", std::string("needle\0", 7));
    using Finding = ReplacePreview::Finding;
    ReplacePreview preview(u"needle", u"pin", true, false, CodePage::Utf8());
    const ReplacePreview::File changed = preview.Preview(Wide(changes));
    EXPECT_EQ(changed.Kind, Finding::Changes);
    EXPECT_EQ(changed.Replacements, 1);
    EXPECT_EQ(changed.Bytes, "a needle\n");
    EXPECT_EQ(preview.Preview(Wide(none)).Kind, Finding::NoOccurrence);
    const ReplacePreview::File refused = preview.Preview(Wide(nul));
    EXPECT_EQ(refused.Kind, Finding::CannotReplace);
    EXPECT_EQ(refused.Reason, nul + ": not written back: its text ends early at a NUL");
    const ReplacePreview::File missing = preview.Preview(Wide(folder.Path() + "/missing"));
    EXPECT_EQ(missing.Kind, Finding::CannotReplace);
    EXPECT_NE(missing.Reason.find("/missing"), std::string::npos);

    // Windows-1252 cannot hold U+0100: a replace refuses the texts, so no file would change.
    ReplacePreview lost(u"needle", u"\u0100", true, false, CodePage::Windows1252());
    EXPECT_FALSE(lost.TextsSurvive());
    EXPECT_EQ(lost.Preview(Wide(changes)).Kind, Finding::TextsLost);
}

// Writing back puts in exactly the chosen occurrences, only into a file that still holds the
// bytes previewed; a file changed since is left as it is and named.
TEST(ReplacePreviewTest, WritesTheChosenOccurrencesIntoUnchangedFiles) {
    TempFolder folder;
    const std::string path = folder.Write("a.txt", "needle 1\nneedle 2\nneedle 3\n");
    ReplacePreview preview(u"needle", u"pin", true, false, CodePage::Utf8());
    const ReplacePreview::File file = preview.Preview(Wide(path));
    ASSERT_EQ(file.Replacements, 3);

    EXPECT_FALSE(preview.Write(file, {false, false, false}, nullptr));
    EXPECT_EQ(folder.Read(path), "needle 1\nneedle 2\nneedle 3\n");
    EXPECT_TRUE(preview.Write(file, {true, false, true}, nullptr));
    EXPECT_EQ(folder.Read(path), "pin 1\nneedle 2\npin 3\n");

    // The file now holds other bytes than those previewed.
    try {
        preview.Write(file, {true, true, true}, nullptr);
        FAIL() << "written";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": changed since the preview");
    }
    EXPECT_EQ(folder.Read(path), "pin 1\nneedle 2\npin 3\n");
}

}  // namespace
