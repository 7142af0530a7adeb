// The calls with which code under test could break capture, taken over for
// the routed standard streams and passed on for every other stream:
// - fclose of stdout or stderr would free the routed stream under every
//   other writer: it flushes and leaves the stream open;
// - setvbuf and its kin would give the routed stream a buffer in which one
//   case's bytes wait for another case's write: it stays unbuffered;
// - wide output (fwide, fputwc, fputws, wprintf, ...) has no wide buffer in
//   a routed stream: it is written as UTF-8 where the thread's output goes;
// - std::ios_base::sync_with_stdio(false) would replace the routed stream
//   buffers of std::cout and its kin by buffers on the file descriptors:
//   the streams stay as they are.
// freopen needs nothing here: a routed stream is not a file stream, so the C
// library refuses to reopen it and returns NULL.
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <ios>
#include <string>

#include "runner/capture/case_context.hpp"
#include "caserunner/support/text.hpp"

extern "C" {
// The C library's implementations under names of their own, exported by the
// shared library and present in the static one.
int _IO_fclose(std::FILE* stream);
int _IO_setvbuf(std::FILE* stream, char* buffer, int mode, std::size_t size);
void _IO_setbuffer(std::FILE* stream, char* buffer, std::size_t size);
int __vfwprintf_chk(std::FILE* stream, int flag, const wchar_t* format, va_list arguments);
}

namespace {

// The next definition in lookup order (a sanitizer's or the C library's),
// else `fallback`: a static link has no dynamic lookup.
template <class Function>
Function next_or(const char* name, Function fallback) {
    if (void* found = dlsym(RTLD_NEXT, name)) return reinterpret_cast<Function>(found);
    return fallback;
}

bool routed(const std::FILE* stream) noexcept { return caserunner::is_routed_stream(stream); }

void route_wide(const wchar_t* text, std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) caserunner::support::append_utf8(bytes, static_cast<char32_t>(text[i]));
    caserunner::route_output(bytes);
}

// Formats into a wide memory stream, then routes the text.
int route_wide_format(int flag, const wchar_t* format, va_list arguments) {
    wchar_t* text = nullptr;
    std::size_t length = 0;
    std::FILE* memory = open_wmemstream(&text, &length);
    if (memory == nullptr) return -1;
    const int written = __vfwprintf_chk(memory, flag, format, arguments);
    std::fclose(memory);
    if (written >= 0) route_wide(text, length);
    std::free(text);
    return written;
}

int wide_format(std::FILE* stream, int flag, const wchar_t* format, va_list arguments) {
    if (routed(stream)) return route_wide_format(flag, format, arguments);
    return __vfwprintf_chk(stream, flag, format, arguments);
}

int wide_format_variadic(std::FILE* stream, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = __vfwprintf_chk(stream, 0, format, arguments);
    va_end(arguments);
    return written;
}

// Without a dynamic lookup: one wide character or string through the
// formatter, which orients and locks the stream as the C library's own
// functions do.
wint_t put_wide_char_static(wchar_t c, std::FILE* stream) {
    return wide_format_variadic(stream, L"%lc", static_cast<wint_t>(c)) < 0 ? WEOF : static_cast<wint_t>(c);
}
int put_wide_string_static(const wchar_t* text, std::FILE* stream) {
    return wide_format_variadic(stream, L"%ls", text) < 0 ? -1 : 0;
}

int orient_static(std::FILE* stream, int mode) {
#ifdef __GLIBC__
    if (mode != 0 && stream->_mode == 0) {
        if (mode > 0) (void)wide_format_variadic(stream, L"");
        else (void)std::fputs("", stream);
    }
    return stream->_mode;
#else
    (void)stream;
    return mode;
#endif
}

wint_t put_wide_char(wchar_t c, std::FILE* stream) {
    if (routed(stream)) {
        route_wide(&c, 1);
        return static_cast<wint_t>(c);
    }
    static const auto next = next_or("fputwc", &put_wide_char_static);
    return next(c, stream);
}

}  // namespace

namespace {
// Without a dynamic lookup: the stream's own number.
int fileno_static(std::FILE* stream) noexcept {
#ifdef __GLIBC__
    if (stream != nullptr && stream->_fileno >= 0) return stream->_fileno;
#else
    (void)stream;
#endif
    errno = EBADF;
    return -1;
}
}  // namespace

extern "C" {

// A routed stdout or stderr still has the number 1 or 2: code that dup()s
// or redirects the stream's descriptor (output capture in test helpers)
// finds it, and the stream's writes follow what is done to the descriptor.
int fileno(std::FILE* stream) noexcept {
    if (routed(stream)) return fileno_static(stream);
    static const auto next = next_or("fileno", &fileno_static);
    return next(stream);
}

int fileno_unlocked(std::FILE* stream) noexcept {
    if (routed(stream)) return fileno_static(stream);
    static const auto next = next_or("fileno_unlocked", &fileno_static);
    return next(stream);
}

int fclose(std::FILE* stream) {
    if (routed(stream)) return std::fflush(stream);
    static const auto next = next_or("fclose", &_IO_fclose);
    return next(stream);
}

int setvbuf(std::FILE* stream, char* buffer, int mode, std::size_t size) noexcept {
    if (routed(stream)) return 0;
    static const auto next = next_or("setvbuf", &_IO_setvbuf);
    return next(stream, buffer, mode, size);
}

void setbuffer(std::FILE* stream, char* buffer, std::size_t size) noexcept {
    if (routed(stream)) return;
    static const auto next = next_or("setbuffer", &_IO_setbuffer);
    next(stream, buffer, size);
}

void setbuf(std::FILE* stream, char* buffer) noexcept { setbuffer(stream, buffer, BUFSIZ); }

void setlinebuf(std::FILE* stream) noexcept { (void)setvbuf(stream, nullptr, _IOLBF, 0); }

int fwide(std::FILE* stream, int mode) noexcept {
    if (routed(stream)) return mode > 0 ? 1 : mode < 0 ? -1 : 0;
    static const auto next = next_or("fwide", &orient_static);
    return next(stream, mode);
}

wint_t fputwc(wchar_t c, std::FILE* stream) { return put_wide_char(c, stream); }
wint_t putwc(wchar_t c, std::FILE* stream) { return put_wide_char(c, stream); }
wint_t putwchar(wchar_t c) { return put_wide_char(c, stdout); }
wint_t fputwc_unlocked(wchar_t c, std::FILE* stream) { return put_wide_char(c, stream); }
wint_t putwc_unlocked(wchar_t c, std::FILE* stream) { return put_wide_char(c, stream); }
wint_t putwchar_unlocked(wchar_t c) { return put_wide_char(c, stdout); }

int fputws(const wchar_t* text, std::FILE* stream) {
    if (routed(stream)) {
        route_wide(text, std::wcslen(text));
        return 0;
    }
    static const auto next = next_or("fputws", &put_wide_string_static);
    return next(text, stream);
}
int fputws_unlocked(const wchar_t* text, std::FILE* stream) { return fputws(text, stream); }

int vfwprintf(std::FILE* stream, const wchar_t* format, va_list arguments) {
    return wide_format(stream, 0, format, arguments);
}
int vwprintf(const wchar_t* format, va_list arguments) { return wide_format(stdout, 0, format, arguments); }
int __vwprintf_chk(int flag, const wchar_t* format, va_list arguments) {
    return wide_format(stdout, flag, format, arguments);
}

int fwprintf(std::FILE* stream, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = wide_format(stream, 0, format, arguments);
    va_end(arguments);
    return written;
}
int wprintf(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = wide_format(stdout, 0, format, arguments);
    va_end(arguments);
    return written;
}
int __fwprintf_chk(std::FILE* stream, int flag, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = wide_format(stream, flag, format, arguments);
    va_end(arguments);
    return written;
}
int __wprintf_chk(int flag, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = wide_format(stdout, flag, format, arguments);
    va_end(arguments);
    return written;
}

}  // extern "C"

#if defined(__GLIBCXX__)
// A statically linked standard library keeps the flag that says whether the
// standard streams are still synchronized with C stdio; the shared one does
// not export it (then this is null) but lets the function be replaced below.
extern bool g_streams_synced_with_stdio __asm__("_ZNSt8ios_base4Init20_S_synced_with_stdioE") __attribute__((weak));

namespace caserunner {

// Marks the streams as no longer synchronized, so that the library's own
// sync_with_stdio(false) has nothing left to replace.
void keep_standard_streams_routed() noexcept {
    if (&g_streams_synced_with_stdio != nullptr) g_streams_synced_with_stdio = false;
}

}  // namespace caserunner

namespace {
std::atomic<bool> g_synced{true};
}  // namespace

// Leaves the standard streams as they are and only records the request, as
// some standard libraries do; where the standard library is linked
// statically, its own definition wins and the flag above does the work.
__attribute__((weak)) bool std::ios_base::sync_with_stdio(bool sync) {
    return g_synced.exchange(sync);
}
#else
namespace caserunner {
void keep_standard_streams_routed() noexcept {}
}  // namespace caserunner
#endif
