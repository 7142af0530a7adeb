/*
 * Gathers streamed values as text in one string stream and hands that text out through
 * GetString(). Copies carry the text but not the stream's format flags, so std::hex set on one
 * message does not reach its copy.
 */
#pragma once
// testing::Message: text built with <<, for the messages of assertions.

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace testing {

class Message {
public:
    Message() = default;
    Message(const Message& other) { stream_ << other.GetString(); }
    Message& operator=(const Message& other) {
        if (this != &other) {
            stream_.str(other.GetString());
            // str() leaves the write position at the start; without this move to the end, the next
            // << would overwrite the copied text.
            stream_.seekp(0, std::ios_base::end);
        }
        return *this;
    }
    explicit Message(const char* text) { stream_ << text; }

    template <class T>
    Message& operator<<(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                stream_ << "(null)";
                return *this;
            }
        }
        stream_ << value;
        return *this;
    }
    // A null C string reads "(null)", like a null pointer of any type.
    Message& operator<<(const char* text) {
        stream_ << (text != nullptr ? text : "(null)");
        return *this;
    }
    Message& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    Message& operator<<(bool value) {
        stream_ << (value ? "true" : "false");
        return *this;
    }
    // std::endl is a function template, so the generic overload cannot deduce T from it; spelling
    // out the signature here lets it resolve.
    Message& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        stream_ << manipulator;
        return *this;
    }
    Message& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
        stream_ << manipulator;
        return *this;
    }

    std::string GetString() const { return stream_.str(); }

private:
    std::ostringstream stream_;
};

inline std::ostream& operator<<(std::ostream& out, const Message& message) { return out << message.GetString(); }

}  // namespace testing
