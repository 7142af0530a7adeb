#include "runner/thread_routing.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "runner/capture.hpp"

namespace runner {
namespace {

std::atomic<bool> g_inherit{false};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace
}  // namespace runner

// The C library's own entry under its internal name: what a static link
// calls, since the dynamic linker is not there to find the next
// pthread_create. A static link must keep it with -Wl,-u,__pthread_create
// (a weak reference alone does not); a dynamic link must not name it.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) __attribute__((weak));

namespace runner {
namespace {

// The next pthread_create in lookup order: the C library's, or a
// sanitizer's, which then calls the C library's.
CreateFunction next_create() {
    static const CreateFunction next = [] {
        if (auto* found = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"))) return found;
        return static_cast<CreateFunction>(&__pthread_create);
    }();
    return next;
}

struct RoutedStart {
    void* (*start)(void*);
    void* argument;
    std::shared_ptr<CaptureBuffer> capture;
};

void* start_routed(void* raw) {
    std::unique_ptr<RoutedStart> routed(static_cast<RoutedStart*>(raw));
    void* (*const start)(void*) = routed->start;
    void* const argument = routed->argument;
    const CaptureScope scope(std::move(routed->capture));
    routed.reset();
    return start(argument);
}

}  // namespace

void inherit_routing_in_new_threads() noexcept {
    (void)next_create();
    g_inherit.store(true, std::memory_order_release);
}

}  // namespace runner

// Every thread a program starts passes here. Unrouted threads (and all of
// them until capture is installed) go straight on, untouched.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    const runner::CreateFunction next = runner::next_create();
    if (next == nullptr) return EAGAIN;
    if (!runner::g_inherit.load(std::memory_order_acquire)) return next(thread, attributes, start, argument);
    std::shared_ptr<runner::CaptureBuffer> capture = runner::current_capture();
    if (!capture) return next(thread, attributes, start, argument);
    auto* routed = new (std::nothrow) runner::RoutedStart{start, argument, std::move(capture)};
    if (routed == nullptr) return EAGAIN;
    const int created = next(thread, attributes, runner::start_routed, routed);
    if (created != 0) delete routed;
    return created;
}
