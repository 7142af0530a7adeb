#pragma once
// Output capture, for case bodies: while a case runs with capture on,
// everything its thread, and every thread started from it by any means
// (std::thread, std::jthread, std::async, pthread_create), writes through
// std::cout, std::cerr, std::clog, their wide forms and C stdio (narrow and
// wide) lands in the case's output, in write order, and nothing reaches the
// console.

#include <functional>
#include <thread>

namespace caserunner {

// Starts a thread that belongs to the calling thread's case (as any thread
// started from a case's thread does).
std::thread start_thread(std::function<void()> body);

}  // namespace caserunner
