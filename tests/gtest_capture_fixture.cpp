// GoogleTest tests that read what the code under test prints, as real
// suites do: testing::internal::CaptureStdout/CaptureStderr, and dup2 of a
// file over descriptor 1 or 2. Built on GoogleTest itself and on the
// front-end: every test passes on both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

TEST(CaptureStdout, SeesPrintfAndCout) {
    testing::internal::CaptureStdout();
    std::printf("by printf\n");
    std::cout << "by cout" << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "by printf\nby cout\n");
}

TEST(CaptureStderr, SeesFprintfAndCerr) {
    testing::internal::CaptureStderr();
    std::fprintf(stderr, "by fprintf\n");
    std::cerr << "by cerr\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "by fprintf\nby cerr\n");
}

TEST(CaptureStdout, NothingPrintedIsEmpty) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Printed once the capture is over: the test's output as ever.
    std::printf("after the capture\n");
}

TEST(Dup2, ReadsWhatPrintfPrints) {
    char name[] = "/tmp/gtest_capture_XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);
    std::printf("to the file\n");
    std::fflush(stdout);
    ASSERT_EQ(dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
    close(saved);
    char text[64] = {};
    EXPECT_EQ(pread(file, text, sizeof text - 1, 0), 12);
    EXPECT_STREQ(text, "to the file\n");
    close(file);
}

// As output helpers of libraries do: the stream's own descriptor, from
// fileno(stdout) and fileno(stderr), pointed at a pipe and back.
TEST(Dup2, ThroughTheStreamsOwnDescriptor) {
    for (std::FILE* stream : {stdout, stderr}) {
        const int fd = fileno(stream);
        ASSERT_EQ(fd, stream == stdout ? STDOUT_FILENO : STDERR_FILENO);
        std::fflush(stream);
        const int saved = dup(fd);
        ASSERT_GE(saved, 0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(dup2(ends[1], fd), fd);
        close(ends[1]);
        std::fprintf(stream, "through the pipe\n");
        std::fflush(stream);
        ASSERT_EQ(dup2(saved, fd), fd);
        close(saved);
        char text[64] = {};
        EXPECT_EQ(read(ends[0], text, sizeof text - 1), 17);
        EXPECT_STREQ(text, "through the pipe\n");
        close(ends[0]);
    }
}

}  // namespace
