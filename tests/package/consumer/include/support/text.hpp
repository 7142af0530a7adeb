#pragma once
// The adopter's own support/text.hpp and namespace support.

#include <string>

namespace support {
inline std::string shout(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
}  // namespace support
