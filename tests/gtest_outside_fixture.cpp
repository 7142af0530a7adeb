// GoogleTest assertions that fail where no test runs, as real programs have
// them: in a static initializer, in main before and after RUN_ALL_TESTS, in
// a thread main started before the run, and in a callback thread a test
// leaves behind that fails after its test (the worker's last) has ended.
// Which of them fail is chosen by OUTSIDE_FAILS (a comma-separated list of
// static, before, after, thread, callback); the tests pass otherwise.
// Hangs.InADeathTest (skipped unless HANG_PID_FILE is set) never ends: its
// death test's statement spins, once it has written the pid of the process
// running it to the file HANG_PID_FILE names. SlowSetUp's set-up takes as
// many seconds as SLOW_SET_UP says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool fails(const char* where) {
    const char* list = std::getenv("OUTSIDE_FAILS");
    if (list == nullptr) return false;
    const std::string text = std::string(",") + list + ",";
    return text.find(std::string(",") + where + ",") != std::string::npos;
}

// Runs before main, perhaps before the front-end's own objects are made.
const bool kCheckedStatically = [] {
    if (fails("static")) {
        EXPECT_EQ(1 + 1, 3) << "in a static initializer";
    }
    return true;
}();

TEST(Outside, LeavesACallbackThread) {
    if (!fails("callback")) return;
    std::thread([] {
        std::this_thread::sleep_for(100ms);
        ADD_FAILURE() << "from a callback after its test";
    }).detach();
}

TEST(Hangs, InADeathTest) {
    if (std::getenv("HANG_PID_FILE") == nullptr) GTEST_SKIP() << "HANG_PID_FILE is not set";
    EXPECT_DEATH(
        {
            if (const char* file = std::getenv("HANG_PID_FILE")) std::ofstream(file) << getpid() << "\n";
            for (;;) {
            }
        },
        "");
}

// A suite whose set-up takes SLOW_SET_UP seconds ("forever": it never
// ends), whose tear-down never ends with HUNG_TEAR_DOWN set, and tests that
// take no time.
class SlowSetUp : public testing::Test {
public:
    static void SetUpTestSuite() {
        const char* seconds = std::getenv("SLOW_SET_UP");
        if (seconds == nullptr) return;
        if (std::string(seconds) == "forever") {
            for (;;) std::this_thread::sleep_for(1s);
        }
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(seconds)));
    }
    static void TearDownTestSuite() {
        if (std::getenv("HUNG_TEAR_DOWN") == nullptr) return;
        for (;;) std::this_thread::sleep_for(1s);
    }
};
TEST_F(SlowSetUp, First) {}
TEST_F(SlowSetUp, Second) {}
TEST_F(SlowSetUp, Third) {}
TEST_F(SlowSetUp, Fourth) {}

// Declared after the test that leaves its thread: in one process, the
// thread fails while this one runs.
TEST(Outside, Waits) { std::this_thread::sleep_for(300ms); }

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (fails("before")) {
        EXPECT_TRUE(false) << "in main before RUN_ALL_TESTS";
    }
    std::thread pool;
    if (fails("thread")) {
        pool = std::thread([] {
            std::this_thread::sleep_for(100ms);
            ADD_FAILURE() << "from a thread main started";
        });
    }
    const int status = RUN_ALL_TESTS();
    if (pool.joinable()) pool.join();
    if (fails("after")) {
        ADD_FAILURE() << "in main after RUN_ALL_TESTS";
    }
    return status;
}
