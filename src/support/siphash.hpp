#pragma once
// A keyed hash of a byte stream, computed at compile time or at run time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace caserunner {

// SipHash with C compression and D finalisation rounds over a byte stream;
// the shuffle uses SipHash-1-3 with two zero keys, the worker's channel
// SipHash-2-4 with a key made for each run.
template <int C, int D>
class SipHasher {
public:
    constexpr explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    constexpr void write_u8(std::uint8_t value) noexcept {
        tail_ |= std::uint64_t{value} << (8 * tail_size_);
        ++length_;
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    }
    constexpr void write(std::string_view bytes) noexcept {
        std::size_t at = 0;
        while (tail_size_ != 0 && at < bytes.size()) write_u8(static_cast<std::uint8_t>(bytes[at++]));
        // Whole blocks at once once the tail is empty: the same digest.
        for (; at + 8 <= bytes.size(); at += 8) {
            std::uint64_t block = 0;
            for (std::size_t i = 0; i < 8; ++i)
                block |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
            compress(block);
            length_ += 8;
        }
        for (; at < bytes.size(); ++at) write_u8(static_cast<std::uint8_t>(bytes[at]));
    }
    // Integers go in as 8 bytes, little-endian.
    constexpr void write_u64(std::uint64_t value) noexcept {
        for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    constexpr std::uint64_t finish() const noexcept {
        SipHasher h = *this;
        const std::uint64_t last = tail_ | (length_ << 56);
        h.v3_ ^= last;
        for (int i = 0; i < C; ++i) h.round();
        h.v0_ ^= last;
        h.v2_ ^= 0xFF;
        for (int i = 0; i < D; ++i) h.round();
        return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
    }

private:
    constexpr void compress(std::uint64_t block) noexcept {
        v3_ ^= block;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= block;
    }
    constexpr void round() noexcept {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;  // bytes not yet in a whole block
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;  // all bytes written
};

using SipHasher13 = SipHasher<1, 3>;

using SipHasher24 = SipHasher<2, 4>;

}  // namespace caserunner
