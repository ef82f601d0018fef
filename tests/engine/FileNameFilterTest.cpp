// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileNameFilter.h"

namespace {

// Checks which file names a glob list lets through. Each table row pairs a list with names it must
// keep and names it must leave out. The first test builds one filter per row and asks it about
// both sets. The second compares the globs parsed from a list with those given one by one, where
// no splitting takes place.
struct FilterCase {
    const char* Name;  // what the row shows
    const char* List;  // as the window's box holds it
    std::vector<std::string> Kept;
    std::vector<std::string> LeftOut;
};

// A name needs a match among the positive globs, if there are any, and none among the negative:
// with "*.js;!*.min.js", "a.css" fails the first condition and "a.min.js" the second. Literals are
// split after "\xFF" because a following "b" would be read as another hex digit.
const FilterCase Cases[] = {
    {"no glob keeps everything", "", {"a.c", ".hidden", "x"}, {}},
    {"empty entries are ignored", ";;", {"a.c", "b"}, {}},
    {"a lone ! excludes nothing", "!", {"a.c", "b"}, {}},
    {"positive only", "*.c;*.h", {"a.c", "b.h", ".c"}, {"a.cpp", "c", "a.c.txt"}},
    {"negative only", "!*.min.js", {"a.js", "min.js", "a.css"}, {"a.min.js", ".min.js"}},
    {"positive and negative", "*.js;!*.min.js", {"a.js"}, {"a.min.js", "a.css"}},
    {"negative wins over positive", "a*;!*z", {"ab"}, {"az", "b"}},
    {"empty entries between globs", ";*.c;;!x.c;", {"a.c"}, {"x.c", "a.h"}},
    {"blanks around a glob are left out", " *.c ; *.h ", {"a.c", "b.h", " a.c"}, {"a.cpp", "c "}},
    {"a name with spaces", "my file*", {"my file.txt"}, {"myfile.txt", "my_file"}},
    {"an escaped blank at the end stays", "a\\ ", {"a "}, {"a"}},
    {"an escaped ; belongs to the glob", "a\\;b", {"a;b"}, {"a", "b"}},
    {"question mark is one character", "?.c", {"a.c", "\xC3\xA9.c"}, {"ab.c", ".c"}},
    {"ranges", "[a-c]*", {"apple", "cat"}, {"dog", "Apple"}},
    {"bracket complement with !", "[!a-c]*", {"dog", "Apple"}, {"apple", "cat"}},
    {"bracket complement with ^", "[^a-c]*", {"dog"}, {"cat"}},
    {"backslash escapes a star", "\\*", {"*"}, {"a", "\\*"}},
    {"case counts", "*.C", {"a.C"}, {"a.c"}},
    {"invalid UTF-8 matched by bytes",
     "*\xFF*;?.txt",
     {"a\xFF"
      "b",
      "\xFE.txt"},
     {"ab"}},
    {"a star matches a leading dot", "*rc", {".bashrc"}, {"rc.d/x"}},
};

TEST(FileNameFilterTest, KeepsWhatMatchesAPositiveGlobAndNoNegativeOne) {
    for (const FilterCase& c : Cases) {
        // Rows share the expectations below, so the trace tells which one failed.
        SCOPED_TRACE(c.Name);
        const FileNameFilter filter = FileNameFilter::FromList(c.List);
        for (const std::string& name : c.Kept) EXPECT_TRUE(filter.Matches(name)) << name;
        for (const std::string& name : c.LeftOut) EXPECT_FALSE(filter.Matches(name)) << name;
    }
}

TEST(FileNameFilterTest, ListsAndSingleGlobsMakeTheSameFilter) {
    // The entries are "*.c", " !x*", "" and "!"; the blank must go before the "!" can mark a
    // negative glob.
    const FileNameFilter list = FileNameFilter::FromList("*.c; !x*;;!");
    const FileNameFilter globs(std::vector<std::string>{"*.c", "!x*", "", "!"});
    EXPECT_EQ(list.IncludingGlobs(), (std::vector<std::string>{"*.c"}));
    // Negative globs are held without their "!".
    EXPECT_EQ(list.ExcludingGlobs(), (std::vector<std::string>{"x*"}));
    EXPECT_EQ(globs.IncludingGlobs(), list.IncludingGlobs());
    EXPECT_EQ(globs.ExcludingGlobs(), list.ExcludingGlobs());
    // Once blanks are dropped, the entries are "", "!" and "", which leave no glob.
    EXPECT_TRUE(FileNameFilter::FromList(" ; ! ;").KeepsEverything());
    // A single glob is taken as given: blanks and ";" are part of it.
    const FileNameFilter single(std::vector<std::string>{"a;b "});
    EXPECT_TRUE(single.Matches("a;b "));
    // Would match if the ";" had split the glob into "a" and "b".
    EXPECT_FALSE(single.Matches("a"));
}

}  // namespace
