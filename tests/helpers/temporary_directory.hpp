#pragma once
// A directory of a test's own under the system's temporary directory,
// removed with everything in it when the test is done.

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support {

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "case_runner_test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // What it holds, as paths relative to it.
    std::set<std::string> contents() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
            found.insert(std::filesystem::relative(entry.path(), path_).string());
        return found;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
