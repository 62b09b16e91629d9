// setlocale sets the locale of the calling thread only: a script that sets
// German on one thread leaves the process locale, the C library's
// formatting on the other threads and a script run on another thread in
// the C locale. Scripts run through the engine's evaluation of texts.
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include <clocale>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using QVB::CVVal;

namespace {

// The week-day name of 1 January 2023 (a Sunday) in the thread's locale.
std::string SundayName() {
    std::tm day{};
    day.tm_year = 123;
    day.tm_mday = 1;
    day.tm_wday = 0;
    char buffer[64];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, "%A", &day));
}

TEST(ThreadLocale, SetlocaleStaysOnTheCallingThread) {
    QVB::LinkScriptFunctions();
    CCorvelEngine engine;
    auto eval = [&engine](const char* text) {
        CVVal result;
        engine.EvalScriptText(result, text, "SN1", nullptr);
        return std::string(result.GetString());
    };
    std::string before, german, numbers, day;
    std::thread worker([&] {
        before = eval("return setlocale('German_Germany');");
        german = eval("return setlocale('', 5) + ' ' + setlocale('', 4);");
        numbers = eval("return sprintf('%.2f', 2.75);");
        day = SundayName();
    });
    worker.join();
    EXPECT_EQ(before, "C");
    EXPECT_EQ(german, "de_DE.UTF-8 C");
    EXPECT_EQ(numbers, "2.75");
    EXPECT_EQ(day, "Sonntag");

    // The process and this thread kept the C locale, and so does a script
    // run on a new thread.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(SundayName(), "Sunday");
    std::string other;
    std::thread([&] { other = eval("return setlocale('', 5) + ' ' + setlocale('', 1);"); }).join();
    EXPECT_EQ(other, "C C");
    GetGlobalStore().Delete("SN1");
}

} // namespace
