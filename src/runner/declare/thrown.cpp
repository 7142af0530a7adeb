// How the exception checks name what a callable threw instead.
#include <cxxabi.h>

#include <exception>
#include <string>
#include <typeinfo>

#include "caserunner/check.hpp"

namespace caserunner::detail {

std::string thrown_description(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& exception) {
        // The dynamic type: what the code threw, not the base it was caught as.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return support::concat(support::readable_type_name(type != nullptr ? *type : typeid(exception)),
                               "\n  what(): ", support::debug_quoted(exception.what()));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? support::readable_type_name(*type) : std::string("an exception of unknown type");
    }
}

}  // namespace caserunner::detail
