#pragma once
// The call site of an abort or a check. One plain type for every compiler:
// the library's exported functions take it, so a library built by one
// compiler links with cases built by another (std::source_location's layout
// and availability differ between standard libraries and compilers).

#include <cstdint>

#if !defined(__has_builtin) || !__has_builtin(__builtin_COLUMN)
#include <source_location>
#define CASERUNNER_DETAIL_STD_SOURCE_LOCATION 1
#endif

namespace caserunner::support {

class SourceLocation {
public:
#if defined(CASERUNNER_DETAIL_STD_SOURCE_LOCATION)
    // A default argument names the caller's site.
    static constexpr SourceLocation current(std::source_location site = std::source_location::current()) noexcept {
        SourceLocation where;
        where.file_ = site.file_name();
        where.function_ = site.function_name();
        where.line_ = site.line();
        where.column_ = site.column();
        return where;
    }
#else
    // The compiler's built-ins, used as default arguments, name the caller's
    // site (this standard library may have no std::source_location).
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
#endif
    constexpr SourceLocation() noexcept = default;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

}  // namespace caserunner::support
