#pragma once
// Lists in prose: "a", "a and b", "a, b and c".

#include <cstddef>
#include <string>

namespace caserunner::support {

// Appends `piece(0)` to `piece(count - 1)`, joined by ", " and, before the
// last, " and ".
template <class Piece>
void append_listed(std::string& out, std::size_t count, Piece&& piece) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += i + 1 == count ? " and " : ", ";
        out += piece(i);
    }
}

}  // namespace caserunner::support
