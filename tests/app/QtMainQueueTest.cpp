// The main-thread queue the model posts its work to: everything runs on the
// main thread in posting order, and work that never ran is destroyed on the
// main thread with the queue, never on the thread that posted it.

#include "tests/app/AppTestSupport.h"

#include "app/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumenkite::app::testing {
namespace {

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(QtMainQueueTest, RunsWorkOnTheMainThreadInPostingOrder) {
    const auto queue = QtMainQueue::create();
    std::vector<int> ran;
    bool allOnMainThread = true;
    auto record = [&](int item) {
        return [&, item] {
            allOnMainThread = allOnMainThread && onMainThread();
            ran.push_back(item);
        };
    };

    // From a worker, as the model's jobs post their lines.
    constexpr int kFromWorker = 1000;
    std::thread worker([&] {
        for (int item = 0; item < kFromWorker; ++item) {
            queue->post(record(item));
        }
    });
    worker.join();
    // From the main thread, after those; the first of these posts more
    // work while it runs, which comes after everything posted before it.
    queue->post([&, queue] {
        record(kFromWorker)();
        queue->post(record(kFromWorker + 2));
    });
    queue->post(record(kFromWorker + 1));

    ASSERT_TRUE(waitUntil([&] { return ran.size() == kFromWorker + 3; }))
        << ran.size() << " of " << kFromWorker + 3 << " ran";
    for (int item = 0; item < kFromWorker + 3; ++item) {
        ASSERT_EQ(ran[static_cast<std::size_t>(item)], item);
    }
    EXPECT_TRUE(allOnMainThread);
}

// Work that keeps the main thread busy does not keep the window from its
// turn: what waits behind it runs after the events that came meanwhile.
TEST(QtMainQueueTest, ATurnRunsAFewMillisecondsOfWorkThenLetsOtherEventsIn) {
    const auto queue = QtMainQueue::create();
    std::vector<std::string> ran;
    for (const char* item : {"first", "second", "third"}) {
        queue->post([&ran, item] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran.emplace_back(item);
        });
    }
    // An event of the window's own, such as a key press or a repaint.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran.emplace_back("event"); }, Qt::QueuedConnection);

    ASSERT_TRUE(waitUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "event", "second", "third"}));
}

// Marks the thread that destroys it.
struct Witness {
    explicit Witness(std::optional<std::thread::id>& thread) : destroyedOn(thread) {}
    ~Witness() { destroyedOn = std::this_thread::get_id(); }
    std::optional<std::thread::id>& destroyedOn;
};

TEST(QtMainQueueTest, WorkNeverRunIsDestroyedOnTheMainThreadWithTheQueue) {
    auto queue = QtMainQueue::create();
    std::optional<std::thread::id> destroyedOn;
    bool ran = false;
    std::thread worker([&] {
        queue->post([witness = std::make_shared<Witness>(destroyedOn), &ran] { ran = true; });
    });
    worker.join();
    ASSERT_FALSE(destroyedOn) << "the posted work is kept until it runs or the queue goes";

    // The queue goes before the event loop has had a turn to run the work.
    queue.reset();
    ASSERT_TRUE(destroyedOn);
    EXPECT_EQ(*destroyedOn, std::this_thread::get_id());

    // The wake-up already on its way finds no queue and runs nothing.
    settle();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace lumenkite::app::testing
