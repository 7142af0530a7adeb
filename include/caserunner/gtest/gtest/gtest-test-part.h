#pragma once
// testing::TestPartResult: one outcome an assertion reported (a success, a
// non-fatal or fatal failure, a skip), as <gtest/gtest-spi.h> hands them to
// the code that intercepts them.

#include <ostream>
#include <string>
#include <vector>

namespace testing {

class TestPartResult {
public:
    enum Type { kSuccess, kNonFatalFailure, kFatalFailure, kSkip };

    TestPartResult(Type type, const char* file_name, int line_number, const char* message)
        : type_(type), file_name_(file_name != nullptr ? file_name : ""), line_number_(line_number),
          message_(message != nullptr ? message : "") {}

    Type type() const { return type_; }
    // nullptr where the outcome has no place in the source.
    const char* file_name() const { return file_name_.empty() ? nullptr : file_name_.c_str(); }
    int line_number() const { return line_number_; }
    const char* summary() const { return message_.c_str(); }
    const char* message() const { return message_.c_str(); }
    bool skipped() const { return type_ == kSkip; }
    bool passed() const { return type_ == kSuccess; }
    bool nonfatally_failed() const { return type_ == kNonFatalFailure; }
    bool fatally_failed() const { return type_ == kFatalFailure; }
    bool failed() const { return fatally_failed() || nonfatally_failed(); }

private:
    Type type_;
    std::string file_name_;
    int line_number_;
    std::string message_;
};

// "file:line: Fatal failure:\nmessage\n"
std::ostream& operator<<(std::ostream& out, const TestPartResult& result);

class TestPartResultArray {
public:
    void Append(const TestPartResult& result) { results_.push_back(result); }
    const TestPartResult& GetTestPartResult(int index) const;
    int size() const { return static_cast<int>(results_.size()); }

private:
    std::vector<TestPartResult> results_;
};

class TestPartResultReporterInterface {
public:
    virtual ~TestPartResultReporterInterface() = default;
    virtual void ReportTestPartResult(const TestPartResult& result) = 0;
};

}  // namespace testing
