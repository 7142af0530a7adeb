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

}  // namespace
