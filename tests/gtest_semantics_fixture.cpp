// GoogleTest's semantics that suites rely on, each test checking its own:
// set-up hooks once per suite, before its tests, in declaration order; a
// global environment; TempDir() as one directory for the process's life;
// threads main started before RUN_ALL_TESTS; RUN_ALL_TESTS' value and the
// code after it. Built on the front-end and on GoogleTest; SEMANTICS_MODE
// picks what main does:
//   (unset)   a plain run
//   env_skip  the environment's SetUp skips
//   threads   main starts a worker thread the tests hand work to
//   twice     RUN_ALL_TESTS is called twice
//   once      main refuses to run a second time (the file SEMANTICS_ONCE
//             says it ran), as a program that takes a lock or a port does
// SEMANTICS_FAIL=1 makes Plain.Fails fail. Each line the program prints
// after its run starts with "main: ".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string mode() {
    const char* value = std::getenv("SEMANTICS_MODE");
    return value != nullptr ? value : "";
}

bool shuffled() { return GTEST_FLAG_GET(shuffle); }

// --- hooks once per suite, around its tests, in declaration order ---------
class Hooked : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ++active;
        ran = 0;
    }
    static void TearDownTestSuite() { --active; }
    // Each test checks the suite was set up once in this process and not
    // torn down yet, and (unshuffled) that the tests before it ran here first.
    void check(int index) {
        EXPECT_EQ(active, 1);
        if (!shuffled()) {
            EXPECT_EQ(ran, index) << "the suite's tests ran out of order, or apart";
        }
        ++ran;
    }
    static int active;
    static int ran;
};
int Hooked::active = 0;
int Hooked::ran = 0;

TEST_F(Hooked, First) { check(0); }
TEST_F(Hooked, Second) { check(1); }
TEST_F(Hooked, Third) { check(2); }
TEST_F(Hooked, Fourth) { check(3); }
TEST_F(Hooked, Fifth) { check(4); }

// The older names.
class Legacy : public ::testing::Test {
protected:
    static void SetUpTestCase() { ++active; }
    static void TearDownTestCase() { --active; }
    static int active;
};
int Legacy::active = 0;
TEST_F(Legacy, One) { EXPECT_EQ(active, 1); }
TEST_F(Legacy, Two) { EXPECT_EQ(active, 1); }
TEST_F(Legacy, Three) { EXPECT_EQ(active, 1); }

// --- TempDir(): one directory for the process's whole life ------------------
class Scratch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::ofstream(::testing::TempDir() + "scratch_suite") << "made by the suite"; }
};
TEST_F(Scratch, SeesWhatTheSuiteMade) {
    std::ifstream made(::testing::TempDir() + "scratch_suite");
    std::string text;
    std::getline(made, text);
    EXPECT_EQ(text, "made by the suite");
}
TEST_F(Scratch, WorksInsideIt) {
    const std::string dir = ::testing::TempDir();
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::ofstream("scratch_here") << "x";
    EXPECT_EQ(::access((dir + "scratch_here").c_str(), F_OK), 0);
}
TEST_F(Scratch, StillHasAWorkingDirectory) {
    char where[4096];
    EXPECT_NE(::getcwd(where, sizeof where), nullptr) << "the current directory was removed";
    std::ifstream made(::testing::TempDir() + "scratch_suite");
    EXPECT_TRUE(made.good());
}
TEST_F(Scratch, SeesWhatTheEnvironmentMade) {
    EXPECT_EQ(::access((::testing::TempDir() + "scratch_environment").c_str(), F_OK), 0);
}

// --- threads main started ---------------------------------------------------
class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool;
        return *pool;
    }
    void start() {
        std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    ready_.wait(lock, [this] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }).detach();
    }
    void post(std::function<void()> job) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

TEST(Threads, MainsThreadsDoTheirWork) {
    if (mode() != "threads") GTEST_SKIP() << "main started no threads";
    for (int i = 0; i < 3; ++i) {
        auto done = std::make_shared<std::promise<int>>();
        std::future<int> result = done->get_future();
        Pool::get().post([done, i] { done->set_value(i * 2); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the thread main started before RUN_ALL_TESTS is not there";
        EXPECT_EQ(result.get(), i * 2);
    }
}

// --- tests with no hooks, which may run anywhere ------------------------------
TEST(Plain, A) { SUCCEED(); }
TEST(Plain, B) { SUCCEED(); }
TEST(Plain, C) { SUCCEED(); }
TEST(Plain, Fails) {
    if (std::getenv("SEMANTICS_FAIL") != nullptr) FAIL() << "failing as asked";
}
TEST(Plain, D) { SUCCEED(); }
TEST(Plain, E) { SUCCEED(); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        std::ofstream(::testing::TempDir() + "scratch_environment") << "made by the environment";
        if (mode() == "env_skip") GTEST_SKIP() << "the environment skips";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (mode() == "once") {
        const char* marker = std::getenv("SEMANTICS_ONCE");
        if (marker == nullptr || ::open(marker, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600) < 0) {
            std::printf("main: this program runs once at a time\n");
            return 3;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    if (mode() == "threads") Pool::get().start();
    const int first = RUN_ALL_TESTS();
    std::printf("main: RUN_ALL_TESTS returned %d\n", first);
    if (mode() == "twice") std::printf("main: again, RUN_ALL_TESTS returned %d\n", RUN_ALL_TESTS());
    std::fflush(stdout);
    return first;
}
