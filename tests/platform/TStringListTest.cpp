// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "TStringList.h"
#include "TStringListSeam.h"
#include "TempFolder.h"

namespace {

std::vector<std::u16string> LinesOf(const TStringList& list) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
    return lines;
}

std::u16string Numbered(const char16_t* stem, int i) {
    const std::string number = std::to_string(i);
    return stem + std::u16string(number.begin(), number.end());
}

// What a source list can hold when it is copied: a few short lines, enough lines to fill
// several storage blocks, lines of a loaded file with lines added after them, and lines that
// were replaced.
struct SourceCase {
    const char* Name;
    std::function<void(TStringList&, const TempFolder&)> Fill;
};

const std::vector<SourceCase> Sources = {
    {"short",
     [](TStringList& list, const TempFolder&) {
         list.Add(u"a");
         list.Add(u"");
         list.Add(u"b");
     }},
    {"many",
     [](TStringList& list, const TempFolder&) {
         for (int i = 0; i < 5000; ++i) list.Add(Numbered(u"/some/folder/file-", i));
     }},
    {"loaded",
     [](TStringList& list, const TempFolder& folder) {
         TStringListSeam::LoadFromFile(list, PathFromBytes(folder.Write("f", "one\r\ntwo\n")),
                                       CodePage::Utf8());
         list.Add(u"three");
     }},
    {"replaced",
     [](TStringList& list, const TempFolder&) {
         list.Add(u"old");
         list.Add(u"kept");
         TStringListSeam::Put(list, 0, u"new");
     }},
};

// A copy keeps its lines whatever its source does afterwards: cleared and filled again
// (reusing its storage), loaded with another file, or destroyed.
TEST(TStringListTest, ACopyKeepsItsLinesWhateverItsSourceDoesAfterwards) {
    TempFolder folder;
    for (const SourceCase& source : Sources) {
        SCOPED_TRACE(source.Name);
        for (int after = 0; after < 3; ++after) {
            SCOPED_TRACE(after);
            auto list = std::make_unique<TStringList>();
            source.Fill(*list, folder);
            const std::vector<std::u16string> expected = LinesOf(*list);
            TStringList copy;
            copy.AddStrings(*list);
            TStringList assigned;
            assigned = *list;
            if (after == 0) {
                list->Clear();
                for (int i = 0; i < 6000; ++i) list->Add(Numbered(u"overwritten ", i));
            } else if (after == 1) {
                TStringListSeam::LoadFromFile(*list, PathFromBytes(folder.Write("g", "x\ny\n")),
                                              CodePage::Utf8());
                TStringListSeam::Put(*list, 0, u"changed");
            } else {
                list.reset();
            }
            EXPECT_EQ(LinesOf(copy), expected);
            EXPECT_EQ(LinesOf(assigned), expected);
        }
    }
}

TEST(TStringListTest, AddingAListToItselfDoublesItOnce) {
    TempFolder folder;
    for (const SourceCase& source : Sources) {
        SCOPED_TRACE(source.Name);
        TStringList list;
        source.Fill(list, folder);
        const std::vector<std::u16string> once = LinesOf(list);
        std::vector<std::u16string> expected = once;
        expected.insert(expected.end(), once.begin(), once.end());
        list.AddStrings(list);
        EXPECT_EQ(LinesOf(list), expected);
    }
}

// A copy made for a worker is read on the worker's thread while the source goes on adding
// lines on its own (the thread sanitizer build checks that the two never touch the same text).
TEST(TStringListTest, ACopyCanBeReadOnAnotherThreadWhileItsSourceGrows) {
    TStringList source;
    for (int i = 0; i < 1000; ++i) source.Add(Numbered(u"line ", i));
    TStringList copy(source);
    std::size_t units = 0;
    std::thread reader([&copy, &units] {
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < copy.Count(); ++i) units += copy[i].size();
    });
    for (int i = 0; i < 3000; ++i) source.Add(Numbered(u"more ", i));
    reader.join();
    std::size_t expected = 0;
    for (int i = 0; i < 1000; ++i) expected += Numbered(u"line ", i).size();
    EXPECT_EQ(units, expected * 20);
}

}  // namespace
