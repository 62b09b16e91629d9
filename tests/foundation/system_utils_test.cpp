#include "foundation/stop_watch.h"
#include "foundation/system_utils.h"

#include "tests/support/text_forms.h"

#include <gtest/gtest.h>
#include <thread>

TEST(SystemUtils, GuidStringsAreFreshRpcTexts) {
    const CNorqString a = CreateGuidString(), b = CreateGuidString();
    EXPECT_TRUE(IsGuidText(a)) << a;
    EXPECT_NE(a, b);
}

TEST(StopWatch, StartElapsedStop) {
    CStopWatch w;
    EXPECT_EQ(w.Elapsed(), 0) << "not started";
    w.Stop();
    EXPECT_EQ(w.Elapsed(), 0);
    w.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t running = w.Elapsed();
    EXPECT_GE(running, 30);
    w.Stop();
    const int64_t stopped = w.Elapsed();
    EXPECT_GE(stopped, running);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.Elapsed(), stopped) << "a stopped watch keeps its time";
    w.Start();
    EXPECT_LT(w.Elapsed(), stopped) << "a new start clears the stopped time";
}
