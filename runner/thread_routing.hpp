#pragma once
// Threads started from a thread whose output is routed into a capture buffer
// start with the same routing, however they are started: every standard
// means ends in pthread_create, which the runner wraps.

namespace runner {

// From now on, new threads inherit the routing of the thread that starts them.
void inherit_routing_in_new_threads() noexcept;

}  // namespace runner
