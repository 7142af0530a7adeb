#include "support/abort.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace support {

Abort::Abort(std::string message, std::source_location where) noexcept
    : message_(std::move(message)), where_(where) {}

std::string ValueAbort::type_name() const { return readable_type_name(*type_); }

void abort_with(std::string message, std::source_location where) {
    throw Abort(std::move(message), where);
}

std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace support
