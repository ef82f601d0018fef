// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TextCompare.h"

namespace {

// Checks CompareTextIgnoreCase against a table of pairs with exact results of -1, 0 or 1, then
// calls it from four threads at once to see that the results hold.
TEST(TextCompareTest, IgnoresCaseButNotAccents) {
    struct Case {
        std::u16string A, B;
        int Expected;
    };
    const Case cases[] = {
        {u"/home/User/Notes.TXT", u"/HOME/user/notes.txt", 0},
        {u"a", u"B", -1},
        {u"B", u"c", -1},
        {u"c", u"a", 1},
        {u"A", u"b", -1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"stra\u00DFe", u"STRA\u00DFE", 0},
        {u"\u00E9", u"\u00C9", 0},
        {u"e", u"\u00E9", -1},
        {u"file9", u"file10", 1},  // text order, not number order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareTextIgnoreCase(c.A, c.B), c.Expected)
            << std::string(c.A.begin(), c.A.end()) << " vs " << std::string(c.B.begin(), c.B.end());
        // Swapping the arguments must negate the result: "file9" against "file10" gives 1 because
        // '9' sorts after '1', so the reverse must give -1.
        EXPECT_EQ(CompareTextIgnoreCase(c.B, c.A), -c.Expected);
    }
}

TEST(TextCompareTest, UsableFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Capturing t by value fixes each thread's slot in failures, so no two threads write the
        // same int and no lock is needed.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (CompareTextIgnoreCase(u"Alpha", u"ALPHA") != 0) ++failures[t];
                if (CompareTextIgnoreCase(u"alpha", u"Beta") != -1) ++failures[t];
            }
        });
    }
    // The counts are final only after the joins; destroying a joinable std::thread would also call
    // std::terminate.
    for (std::thread& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
