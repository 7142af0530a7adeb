// A suite with its own main(): a global environment, flags of its own left
// in argv by InitGoogleTest, then RUN_ALL_TESTS; and a test that reads what
// the code under test prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_region = "none";

class Region : public testing::Environment {
public:
    void SetUp() override { g_region = "eu"; }
    void TearDown() override { std::fputs("region closed\n", stderr); }
};

TEST(OwnMain, EnvironmentWasSetUp) { EXPECT_EQ(g_region, "eu"); }
TEST(OwnMain, RunsBesideOthers) { EXPECT_EQ(1 + 1, 2); }

void greet(const char* who) { std::printf("hello, %s\n", who); }

TEST(OwnMain, ReadsWhatTheCodePrints) {
    testing::internal::CaptureStdout();
    greet("region");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello, region\n");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // What the flags left is the program's own.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0) std::puts("verbose");
    testing::AddGlobalTestEnvironment(new Region);
    return RUN_ALL_TESTS();
}
