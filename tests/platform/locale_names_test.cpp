// Locale names from catalogue data mapped to the C runtime's names.

#include "platform/locale_names.h"

#include <gtest/gtest.h>

TEST(LocaleNames, WindowsAndBcp47NamesMapToGlibcNames) {
    // Encodings are replaced, not kept: ".1252" and ".ISO-8859-1" both end as UTF-8. A language
    // alone gets a default country, but an unknown country fails the whole name: "English_Narnia"
    // gives "", not en_US.
    struct Case {
        const char* given;
        const char* mapped;
    } cases[] = {
        {"German_Germany", "de_DE.UTF-8"},
        {"German_Germany.1252", "de_DE.UTF-8"},
        {"german_austria", "de_AT.UTF-8"},
        {"German_Switzerland", "de_CH.UTF-8"},
        {"German", "de_DE.UTF-8"},
        {"deu", "de_DE.UTF-8"},
        {"English_United States", "en_US.UTF-8"},
        {"English_United Kingdom", "en_GB.UTF-8"},
        {"French_France.1252", "fr_FR.UTF-8"},
        {"de-DE", "de_DE.UTF-8"},
        {"de_DE", "de_DE.UTF-8"},
        {"de_DE.ISO-8859-1", "de_DE.UTF-8"},
        {"C", "C"},
        {"English_Narnia", ""},
        {"Klingon_Kronos", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::MapLocaleName(c.given), c.mapped) << c.given;
}

TEST(LocaleNames, OpenLocaleTriesTheMappedName) {
    locale_t german = platform::OpenLocale("German_Germany");
    ASSERT_NE(german, nullptr) << "de_DE.UTF-8 must be generated (build.sh does it)";
    EXPECT_EQ(platform::LocaleDecimalSeparator(german), ',');
    // The caller owns the locale that OpenLocale returns and has to free it.
    freelocale(german);
    locale_t c = platform::OpenLocale("C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(platform::LocaleDecimalSeparator(c), '.');
    freelocale(c);
    EXPECT_EQ(platform::OpenLocale("Klingon_Kronos"), nullptr);
    // A null locale is accepted and yields a point, so the result of a failed OpenLocale can be
    // passed on directly.
    EXPECT_EQ(platform::LocaleDecimalSeparator(nullptr), '.');
}
