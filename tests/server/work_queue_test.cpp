// Work queues: items run once in push order on a single thread; Stop
// destroys what never ran and waits for what runs.
#include "server/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Records its run or its unrun destruction.
struct Recorder {
    // Guards runs, which worker threads append to; destroyedUnrun is atomic instead because
    // destructors update it without taking this lock.
    std::mutex lock;
    std::string runs;
    std::atomic<int> destroyedUnrun{0};
};

class RecordingItem : public WorkItemBase {
public:
    RecordingItem(Recorder& r, char name, int sleepMs = 0) : r_(r), name_(name), sleepMs_(sleepMs) {}
    ~RecordingItem() override {
        if (!ran_)
            ++r_.destroyedUnrun;
    }
    void Run() override {
        // Set before the item deletes itself below, so that the destructor does not count it as
        // unrun.
        ran_ = true;
        if (sleepMs_)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs_));
        {
            std::lock_guard<std::mutex> lock(r_.lock);
            r_.runs += name_;
        }
        // The item frees itself once run, so nothing may touch it after Run returns. The inner
        // block has already released the recorder's lock.
        delete this;
    }

private:
    Recorder& r_;
    char name_;
    int sleepMs_;
    bool ran_ = false;
};

// Polls up to 500 times with 10 ms sleeps, so about 5 s at most. The condition is evaluated once
// more at the end, so it must still hold when asked twice.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

TEST(WorkQueue, OneThreadRunsItemsInPushOrder) {
    Recorder r;
    CWorkQueue q;
    ASSERT_TRUE(q.Start(1));
    EXPECT_TRUE(q.IsStarted());
    for (char c : std::string("abcde"))
        EXPECT_TRUE(q.Push(new RecordingItem(r, c)));
    EXPECT_TRUE(q.Push(nullptr)); // skipped by the worker
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(r.lock);
        return r.runs.size() == 5;
    }));
    EXPECT_EQ(r.runs, "abcde");
    q.Stop();
    EXPECT_FALSE(q.IsStarted());
    EXPECT_EQ(q.GetWaitingCount(), 0);
}

TEST(WorkQueue, PushIntoAQueueThatIsNotStartedDestroysTheItem) {
    Recorder r;
    CWorkQueue q;
    // A refused push still takes the item over: 'a' before any start and 'b' after the stop make
    // the count 2.
    EXPECT_FALSE(q.Push(new RecordingItem(r, 'a')));
    ASSERT_TRUE(q.Start(2));
    q.Stop();
    EXPECT_FALSE(q.Push(new RecordingItem(r, 'b')));
    EXPECT_EQ(r.destroyedUnrun.load(), 2);
    EXPECT_EQ(r.runs, "");
}

TEST(WorkQueue, ZeroThreadsKeepItemsUntilStopDestroysThem) {
    Recorder r;
    CWorkQueue q;
    // With no worker to take items, the waiting count of 2 below does not depend on timing.
    ASSERT_TRUE(q.Start(0));
    EXPECT_TRUE(q.Push(new RecordingItem(r, 'a')));
    EXPECT_TRUE(q.Push(new RecordingItem(r, 'b')));
    EXPECT_EQ(q.GetWaitingCount(), 2);
    q.Stop();
    EXPECT_EQ(r.destroyedUnrun.load(), 2);
    EXPECT_EQ(r.runs, "");
}

TEST(WorkQueue, StopWaitsForTheRunningItemAndDropsTheWaitingOnes) {
    Recorder r;
    CWorkQueue q;
    ASSERT_TRUE(q.Start(1));
    // The 200 ms sleep keeps the only worker busy while 'b' and 'c' are queued and Stop is called.
    q.Push(new RecordingItem(r, 'a', 200));
    // Wait until the first item is taken.
    ASSERT_TRUE(WaitFor([&] { return q.GetWaitingCount() == 0; }));
    q.Push(new RecordingItem(r, 'b'));
    q.Push(new RecordingItem(r, 'c'));
    q.Stop();
    EXPECT_EQ(r.runs, "a");
    EXPECT_EQ(r.destroyedUnrun.load(), 2);
    // And the queue can start again.
    ASSERT_TRUE(q.Start(3));
    q.Push(new RecordingItem(r, 'd'));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(r.lock);
        // The recorder still holds "a" from the first round, so 'd' makes it "ad".
        return r.runs == "ad";
    }));
}

TEST(WorkQueue, ManyThreadsAllEndOnStop) {
    Recorder r;
    CWorkQueue q;
    ASSERT_TRUE(q.Start(100));
    EXPECT_EQ(q.GetThreadCount(), 100u);
    for (int i = 0; i < 300; ++i)
        q.Push(new RecordingItem(r, 'x'));
    q.Stop();
    std::lock_guard<std::mutex> lock(r.lock);
    // How many items run before Stop depends on timing, but the sum does not: 120 run would mean
    // 180 destroyed.
    EXPECT_EQ(static_cast<int>(r.runs.size()) + r.destroyedUnrun.load(), 300);
}
