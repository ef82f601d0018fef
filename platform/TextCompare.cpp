// SPDX-License-Identifier: MIT
#include "TextCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <string_view>

#include "UpperCase.h"

namespace {

// The collator for the user's locale (ICU's default locale follows LC_ALL, LC_MESSAGES and
// LANG), at secondary strength: letter case is ignored, accents count. Made once; never
// destroyed, so threads still running at exit can use their clones.
const icu::Collator* Prototype() {
    static const icu::Collator* const prototype = [] {
        // ICU takes the C and POSIX locales for en_US_POSIX, whose collation orders all capital
        // letters before all small ones ("B" before "a") and keeps case at the first level;
        // those locales name no language, so the root collation serves them.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()).starts_with("POSIX"))
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        icu::Collator* made = icu::Collator::createInstance(locale, status);
        if (U_FAILURE(status) || made == nullptr) {
            delete made;
            status = U_ZERO_ERROR;
            made = icu::Collator::createInstance(icu::Locale::getRoot(), status);
            if (U_FAILURE(status)) {
                delete made;
                return static_cast<icu::Collator*>(nullptr);
            }
        }
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return prototype;
}

// A collator is not to be used by two threads at once: each thread compares with its own clone.
icu::Collator* ThreadCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    if (!collator) {
        const icu::Collator* prototype = Prototype();
        if (prototype != nullptr) collator.reset(prototype->clone());
    }
    return collator.get();
}

}  // namespace

int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
    icu::Collator* collator = ThreadCollator();
    if (collator != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), status);
        if (U_SUCCESS(status)) return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    // Without ICU data: code-unit order of the upper-cased texts, still ignoring case.
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
