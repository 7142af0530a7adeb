/*
 * Turns a worker's events into length-prefixed, numbered and tagged frames, and turns a byte
 * stream back into those events. A frame is length (4 bytes), number (8), kind (1), the kind's
 * fields and a tag (8), integers low byte first; the tag is a keyed SipHash over all that precedes
 * it. The append functions build frames in a string and draw numbers from a shared Seal, while
 * write_ending sends its frame straight to a descriptor under a number its caller supplies.
 * Reader::next accepts frames only in unbroken number order and under the same key, so frames must
 * reach the stream in the order they were numbered. Field order here must match between the
 * writers and Reader::next.
 */
#include "runner/supervision/wire.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/siphash.hpp"

namespace caserunner::wire {
namespace {

void put_u8(std::string& out, std::uint8_t value) { out += static_cast<char>(value); }

// Shifts rather than copies memory, so the bytes do not depend on the host: 0x01020304 goes out as
// 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::size_t kTagSize = 8;
// The kind is left out on purpose: skipping this many bytes leaves a Fields reader standing on the
// kind.
constexpr std::size_t kHeadSize = 4 + 8;  // length, number

// Starts a frame: the length and tag are filled in by finish_frame.
std::size_t begin_frame(std::string& out, Seal& seal, Kind kind) {
    // An offset, not a pointer, since appending may move the string's storage. It also lets
    // several frames sit in one buffer.
    const std::size_t at = out.size();
    put_u32(out, 0);
    // Taking a number commits the caller to sending the frame: a gap makes the reader refuse
    // everything after it.
    put_u64(out, seal.next++);
    put_u8(out, static_cast<std::uint8_t>(kind));
    return at;
}

std::uint64_t tag_of(const Key& key, std::string_view sealed) noexcept {
    SipHasher24 hasher(key.k0, key.k1);
    hasher.write(sealed);
    return hasher.finish();
}

void finish_frame(std::string& out, const Seal& seal, std::size_t at) {
    // Counts what follows the length itself, including the tag not yet appended. A Started frame
    // holds 4 + 8 + 1 + 8 = 21 bytes here, so the length is 21 + 8 - 4 = 25 and the whole frame
    // takes 29.
    const auto length = static_cast<std::uint32_t>(out.size() + kTagSize - at - 4);
    // The length has to be in place before the tag is computed, because the tag covers it.
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    put_u64(out, tag_of(seal.key, std::string_view(out).substr(at)));
}

void append_id_frame(std::string& out, Seal& seal, Kind kind, std::uint64_t case_id) {
    const std::size_t at = begin_frame(out, seal, kind);
    put_u64(out, case_id);
    finish_frame(out, seal, at);
}

// Reads the fields of one frame's payload; any read past its end fails.
class Fields {
public:
    explicit Fields(std::string_view payload) : rest_(payload) {}
    bool ok() const noexcept { return ok_; }
    bool empty() const noexcept { return rest_.empty(); }
    // Takes a little-endian integer off the front. Failure sticks: once a read runs short, this
    // and later reads give 0 and consume nothing, so a caller can read a whole layout and check
    // ok() once at the end.
    std::uint64_t u(int bytes) {
        if (!ok_ || rest_.size() < static_cast<std::size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)])} << (8 * i);
        rest_.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string text() {
        const std::uint64_t length = u(4);
        // The length comes from the payload, so it is compared with what is left before any bytes
        // are copied.
        if (!ok_ || rest_.size() < length) {
            ok_ = false;
            return {};
        }
        std::string value(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return value;
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// Carries on after short writes and interrupted calls. A size of 0 succeeds without calling write;
// a return of 0 for a non-empty request counts as failure, so the loop cannot spin.
bool write_fully(int fd, const void* data, std::size_t size) noexcept {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The argument's type sets how many bytes are written, which is why callers cast to the exact
// width first.
template <class Unsigned>
void encode(unsigned char* at, Unsigned value) noexcept {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

Key new_key() noexcept {
    Key key;
    // A short result is treated like an error, so a partly filled key is never returned from here.
    if (::getrandom(&key, sizeof key, 0) == static_cast<ssize_t>(sizeof key)) return key;
    // No random source: still unknown to code that has not read this
    // process's memory.
    key.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k1 = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&key);
    return key;
}

void append_started(std::string& out, Seal& seal, std::uint64_t case_id) {
    append_id_frame(out, seal, Kind::Started, case_id);
}

void append_running_long(std::string& out, Seal& seal, std::uint64_t case_id) {
    append_id_frame(out, seal, Kind::RunningLong, case_id);
}

void append_sealed(std::string& out, Seal& seal, std::string_view kind_and_fields) {
    // Nothing to send means no frame, and no number is used up. Otherwise the first byte is the
    // kind and the rest goes in unchanged as the fields.
    if (kind_and_fields.empty()) return;
    const std::size_t at = begin_frame(out, seal, static_cast<Kind>(kind_and_fields[0]));
    out.append(kind_and_fields.substr(1));
    finish_frame(out, seal, at);
}

void append_finished(std::string& out, Seal& seal, const CompletedCase& completed) {
    // The fixed fields in one piece: id, outcome kind, text length, the four
    // samples, whether timed, the time, output length; then the texts, and
    // last the front-end's detail.
    const std::string& text = completed.outcome.text;
    const std::string& output = completed.output;
    const std::string& detail = completed.outcome.detail;
    unsigned char fixed[8 + 1 + 4 + 32 + 1 + 8];
    encode(fixed, std::uint64_t{completed.id});
    fixed[8] = static_cast<unsigned char>(completed.outcome.kind);
    encode(fixed + 9, static_cast<std::uint32_t>(text.size()));
    encode(fixed + 13, completed.outcome.samples.median);
    encode(fixed + 21, completed.outcome.samples.deviation);
    encode(fixed + 29, completed.outcome.samples.sum);
    encode(fixed + 37, completed.outcome.samples.mib_per_second);
    // The flag keeps a measured time of zero apart from no time at all; the eight time bytes are
    // present either way.
    fixed[45] = completed.exec_time ? 1 : 0;
    encode(fixed + 46, completed.exec_time ? static_cast<std::uint64_t>(completed.exec_time->count()) : 0);
    unsigned char output_length[4];
    encode(output_length, static_cast<std::uint32_t>(output.size()));
    unsigned char detail_length[4];
    encode(detail_length, static_cast<std::uint32_t>(detail.size()));
    const std::size_t at = begin_frame(out, seal, Kind::Finished);
    out.reserve(out.size() + sizeof fixed + text.size() + sizeof output_length + output.size() + sizeof detail_length +
                detail.size() + kTagSize);
    // Split after byte 13 (id 8, kind 1, text length 4) because the reader expects a text right
    // behind its length. The remaining 41 bytes are the samples, the flag and the time.
    out.append(reinterpret_cast<const char*>(fixed), 13);
    out.append(text);
    out.append(reinterpret_cast<const char*>(fixed) + 13, sizeof fixed - 13);
    out.append(reinterpret_cast<const char*>(output_length), sizeof output_length);
    out.append(output);
    out.append(reinterpret_cast<const char*>(detail_length), sizeof detail_length);
    out.append(detail);
    finish_frame(out, seal, at);
}

void append_done(std::string& out, Seal& seal) { finish_frame(out, seal, begin_frame(out, seal, Kind::Done)); }

void append_note(std::string& out, Seal& seal, std::string_view text) {
    unsigned char length[4];
    encode(length, static_cast<std::uint32_t>(text.size()));
    const std::size_t at = begin_frame(out, seal, Kind::Note);
    out.append(reinterpret_cast<const char*>(length), sizeof length);
    out.append(text);
    finish_frame(out, seal, at);
}

// Builds no string: the fixed parts sit on the stack and the two texts are written from where they
// lie.
void write_ending(int fd, const Key& key, const EndingView& ending, std::uint64_t number) noexcept {
    // length, number, kind, has_case, case_id, signal, how (length, bytes), output (length, bytes), tag
    unsigned char head[4 + 8 + 1 + 1 + 8 + 4 + 4];
    // With both texts empty this is 38, and 42 bytes go out: 30 of head, 4 of output length and 8
    // of tag.
    const std::size_t payload = 8 + 1 + 1 + 8 + 4 + 4 + ending.how.size() + 4 + ending.output.size() + kTagSize;
    encode(head, static_cast<std::uint32_t>(payload));
    encode(head + 4, number);
    head[12] = static_cast<unsigned char>(Kind::Ending);
    head[13] = ending.has_case ? 1 : 0;
    // Written even when has_case is 0, to keep the offsets fixed; the reader then drops the value.
    encode(head + 14, ending.case_id);
    encode(head + 22, static_cast<std::uint32_t>(ending.signal));
    encode(head + 26, static_cast<std::uint32_t>(ending.how.size()));
    unsigned char output_length[4];
    encode(output_length, static_cast<std::uint32_t>(ending.output.size()));
    // The pieces are hashed in the order they are written below, since the reader computes the tag
    // over them as one run of bytes.
    SipHasher24 hasher(key.k0, key.k1);
    hasher.write(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
    hasher.write(ending.how);
    hasher.write(std::string_view(reinterpret_cast<const char*>(output_length), sizeof output_length));
    hasher.write(ending.output);
    unsigned char tag[kTagSize];
    encode(tag, hasher.finish());
    // Stops at the first failed write. The reader then holds an incomplete frame, which it never
    // returns.
    if (!write_fully(fd, head, sizeof head) || !write_fully(fd, ending.how.data(), ending.how.size()) ||
        !write_fully(fd, output_length, sizeof output_length) ||
        !write_fully(fd, ending.output.data(), ending.output.size()))
        return;
    (void)write_fully(fd, tag, sizeof tag);
}

// Gives the next whole frame, or nothing. Nothing means either that more bytes are needed or that
// the stream was refused; bad_ tells the two apart, and once set it stays set, as frame boundaries
// can no longer be relied on.
std::optional<Frame> Reader::next() {
    if (bad_) return std::nullopt;
    // What has been read goes, so the reader holds no more than a frame or
    // a pipe's worth, however long the run.
    if (offset_ == pending_.size() || offset_ > (1u << 16)) {
        pending_.erase(0, offset_);
        offset_ = 0;
    }
    const std::string_view available = std::string_view(pending_).substr(offset_);
    if (available.size() < 4) return std::nullopt;
    Fields head(available);
    const std::uint64_t length = head.u(4);
    // No frame is shorter than its number, kind and tag.
    if (length < 8 + 1 + kTagSize) {
        bad_ = true;
        return std::nullopt;
    }
    // The frame is still arriving: offset_ has not moved, so a later call starts again from its
    // length.
    if (available.size() - 4 < length) return std::nullopt;
    const std::string_view sealed = available.substr(0, 4 + length - kTagSize);
    Fields tag(available.substr(sealed.size(), kTagSize));
    // The tag is compared before the number and before any field is interpreted. The number
    // catches what a valid tag cannot: a frame repeated, missing or out of order.
    if (tag.u(8) != tag_of(key_, sealed) || head.u(8) != expected_) {
        bad_ = true;
        return std::nullopt;
    }
    ++expected_;
    Fields fields(sealed.substr(kHeadSize));
    // From here available and the views cut from it still point into pending_, which stays
    // untouched until the next call.
    offset_ += 4 + length;
    Frame frame;
    frame.kind = static_cast<Kind>(fields.u(1));
    switch (frame.kind) {
        case Kind::Started:
        case Kind::RunningLong: frame.case_id = fields.u(8); break;
        case Kind::Finished: {
            frame.case_id = fields.u(8);
            const auto kind = fields.u(1);
            // Checked as an integer, since the cast would accept a value that names no outcome.
            // Parsing goes on, but the frame is withheld below.
            if (kind > static_cast<std::uint64_t>(CaseOutcome::Kind::TimeLimitExceeded)) bad_ = true;
            frame.outcome.kind = static_cast<CaseOutcome::Kind>(kind);
            frame.outcome.text = fields.text();
            frame.outcome.samples.median = fields.u(8);
            frame.outcome.samples.deviation = fields.u(8);
            frame.outcome.samples.sum = fields.u(8);
            frame.outcome.samples.mib_per_second = fields.u(8);
            const bool timed = fields.u(1) != 0;
            const auto nanoseconds = static_cast<Duration::rep>(fields.u(8));
            if (timed) frame.exec_time = Duration(nanoseconds);
            frame.output = fields.text();
            frame.outcome.detail = fields.text();
            break;
        }
        case Kind::Done: break;
        case Kind::Note: frame.output = fields.text(); break;
        case Kind::Ending: {
            const bool has_case = fields.u(1) != 0;
            const std::uint64_t id = fields.u(8);
            if (has_case) frame.ending.case_id = id;
            frame.ending.signal = static_cast<int>(fields.u(4));
            frame.ending.how = fields.text();
            frame.ending.output = fields.text();
            break;
        }
        default: bad_ = true;
    }
    // The fields must use up the payload exactly: leftover bytes mean the two ends disagree on the
    // layout, and are refused just like missing ones.
    if (!fields.ok() || !fields.empty()) bad_ = true;
    if (bad_) return std::nullopt;
    return frame;
}

}  // namespace caserunner::wire
