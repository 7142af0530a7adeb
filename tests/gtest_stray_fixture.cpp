// GoogleTest tests whose failures no running test can answer for: a thread
// that outlives its test and fails later, and an environment whose TearDown
// fails after the last test. Both tests pass; the run must not.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Stray, LeavesAThreadThatFailsLater) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ADD_FAILURE() << "from a thread whose test is over";
    }).detach();
}

TEST(Stray, InnocentWhileTheThreadFails) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class FailingTearDown : public testing::Environment {
    void TearDown() override { ADD_FAILURE() << "in the environment's TearDown"; }
};
const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new FailingTearDown);

}  // namespace
