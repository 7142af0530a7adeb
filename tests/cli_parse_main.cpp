// cli_parse: runs the trelk parse cases with the case runner.
#include <string_view>
#include <vector>

#include "runner/core.hpp"
#include "tests/cli_parse.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv, argv + argc);
    runner::run_case_table(case_table, args);
    return 0;
}
