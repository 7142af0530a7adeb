// GoogleTest tests that misbehave as real code does: they crash, end the
// process, or leave failures no running test can answer for (a thread that
// outlives its test and fails later, an environment whose TearDown fails
// after the last test: the Stray tests pass; the run must not), or take one
// fixed path under their temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

TEST(Stray, LeavesAThreadThatFailsLater) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ADD_FAILURE() << "from a thread whose test is over";
    }).detach();
}

TEST(Stray, InnocentWhileTheThreadFails) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// A database's lock under TempDir(): taken exclusively, held, given back.
void take_the_lock() {
    const std::string path = testing::TempDir() + "store.lock";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path << " is taken";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
    ::unlink(path.c_str());
}
TEST(TempDirs, First) { take_the_lock(); }
TEST(TempDirs, Second) { take_the_lock(); }

TEST(Ends, Crashes) { std::raise(SIGSEGV); }
TEST(Ends, CallsExit) { std::exit(0); }
TEST(Ends, InnocentAfterThem) { EXPECT_EQ(1 + 1, 2); }

class FailingTearDown : public testing::Environment {
    void TearDown() override { ADD_FAILURE() << "in the environment's TearDown"; }
};
const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new FailingTearDown);

}  // namespace
