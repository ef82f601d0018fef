// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "NumberFormat.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    // The name is kept as a pointer, so it must outlive this object; string literals do. The old
    // value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the variable changes.
    ScopedEnvironment(const char* name, const char* value) : Name(name) {
        if (const char* old = getenv(name)) Old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (Old)
            setenv(Name, Old->c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    const char* Name;
    // Empty means the variable was not set at all, which differs from set to an empty text; the
    // destructor then removes it.
    std::optional<std::string> Old;
};

TEST(NumberFormatTest, GroupsDigitsInThrees) {
    // INT64_MIN is the edge case: its magnitude, 9,223,372,036,854,775,808, does not fit in
    // int64_t, so plain negation would overflow.
    const std::pair<int64_t, std::u16string> cases[] = {
        {0, u"0"},
        {7, u"7"},
        {999, u"999"},
        {1000, u"1,000"},
        {524288, u"524,288"},
        {999999, u"999,999"},
        {1000000, u"1,000,000"},
        {-1, u"-1"},
        {-999, u"-999"},
        {-1234, u"-1,234"},
        {-100000, u"-100,000"},
        {INT64_MAX, u"9,223,372,036,854,775,807"},
        {INT64_MIN, u"-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatGrouped(value, u","), text) << value;
    }
    EXPECT_EQ(FormatGrouped(-1234567, u"\u202F"), u"-1\u202F234\u202F567");
}

TEST(NumberFormatTest, CLocaleHasNoSeparatorSoTheCommaIsUsed) {
    ScopedEnvironment all("LC_ALL", "C");
    EXPECT_EQ(ReadThousandsSeparator(), u"");
    // Scopes end in reverse order: this one puts "C" back, then the outer one restores the value
    // from before the test.
    ScopedEnvironment posix("LC_ALL", "POSIX");
    EXPECT_EQ(ReadThousandsSeparator(), u"");
}

TEST(NumberFormatTest, UnknownLocaleFallsBackToNoSeparator) {
    ScopedEnvironment all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(ReadThousandsSeparator(), u"");
}

// A locale whose separator is several bytes of UTF-8, where one is installed.
TEST(NumberFormatTest, MultiByteSeparatorIsDecoded) {
    const std::pair<const char*, std::u16string> locales[] = {
        {"fr_FR.UTF-8", u"\u202F"}, {"de_CH.UTF-8", u"\u2019"}, {"ru_RU.UTF-8", u"\u00A0"}};
    for (const auto& [name, separator] : locales) {
        // A null result means the locale is not installed. The first one found is tested and ends
        // the test, so the skip is reached when none exists.
        locale_t probe = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
        if (probe == static_cast<locale_t>(0)) continue;
        freelocale(probe);
        ScopedEnvironment all("LC_ALL", name);
        EXPECT_EQ(ReadThousandsSeparator(), separator) << name;
        return;
    }
    GTEST_SKIP() << "no locale with a multi-byte thousands separator is installed";
}

TEST(NumberFormatTest, CachedSeparatorIsNeverEmpty) {
    EXPECT_FALSE(ThousandsSeparator().empty());
    // The separator depends on the environment, so the expected text is built from it.
    EXPECT_EQ(FormatGrouped(524288), u"524" + ThousandsSeparator() + u"288");
}

}  // namespace
