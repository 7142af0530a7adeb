// Threads started from a case's thread work for the same case, however they
// are started: every standard means ends in pthread_create, which the runner
// wraps.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "runner/capture/case_context.hpp"

namespace caserunner {
namespace {

std::atomic<bool> g_inherit{false};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace
}  // namespace caserunner

// The C library's own entry under its internal name: what a static link
// calls, since the dynamic linker is not there to find the next
// pthread_create. A static link must keep it with -Wl,-u,__pthread_create
// (a weak reference alone does not); a dynamic link must not name it.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) __attribute__((weak));

namespace caserunner {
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

struct CaseStart {
    void* (*start)(void*);
    void* argument;
    std::shared_ptr<CaseContext> context;
};

void* start_in_case(void* raw) {
    std::unique_ptr<CaseStart> started(static_cast<CaseStart*>(raw));
    void* (*const start)(void*) = started->start;
    void* const argument = started->argument;
    // Before the thread's own code runs, so that the case outlasts the
    // destructors of every thread_local object that code creates.
    adopt_case(std::move(started->context));
    started.reset();
    try {
        void* const result = start(argument);
        adopted_thread_ends();
        return result;
    } catch (...) {
        // pthread_exit or cancellation (nothing else leaves a thread's code
        // by an exception without ending the process).
        adopted_thread_ends();
        throw;
    }
}

}  // namespace

bool threads_can_start() noexcept { return next_create() != nullptr; }

void inherit_case_in_new_threads() noexcept {
    (void)next_create();
    g_inherit.store(true, std::memory_order_release);
}

}  // namespace caserunner

// Every thread a program starts passes here. Threads started outside any
// case (and all of them until inheritance is switched on) go straight on.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    const caserunner::CreateFunction next = caserunner::next_create();
    if (next == nullptr) return EAGAIN;
    if (!caserunner::g_inherit.load(std::memory_order_acquire)) return next(thread, attributes, start, argument);
    caserunner::CaseContext* const current = caserunner::current_case();
    std::shared_ptr<caserunner::CaseContext> context = current != nullptr ? current->weak_from_this().lock() : nullptr;
    if (!context) return next(thread, attributes, start, argument);
    auto* started = new (std::nothrow) caserunner::CaseStart{start, argument, std::move(context)};
    if (started == nullptr) return EAGAIN;
    const int created = next(thread, attributes, caserunner::start_in_case, started);
    if (created != 0) delete started;
    return created;
}
