#pragma once
// Timers and resource limits that code under test sets (alarm, ualarm,
// setitimer, setrlimit or prlimit) outlive the case that set them: a timer
// or the CPU limit strikes whichever case runs when it fires, a lowered
// limit on files, memory or processes fails the cases after it. The calls are taken
// over, so the run learns of them without asking the system after every
// case, and clears what is left once no case runs.

namespace caserunner {

// The case whose thread (or a thread it started) calls, or -1.
using CaseOfCaller = long long (*)() noexcept;

// Takes note of the process's resource limits now, which clearing
// restores, and from now on of the case that sets a timer or a limit.
void note_cpu_limit(CaseOfCaller case_of_caller) noexcept;

// When the case `finished` has just ended: clears each interval timer and
// restores the limits noted where that case set them last (or anything set
// it and `idle`: no case runs); a system call then, none otherwise.
void clear_leftover_timers(long long finished, bool idle) noexcept;

// Whether a limit a case lowered could not be put back (a hard limit, and
// no privilege to raise it): the process should run no more cases.
bool limits_left_lowered() noexcept;

// Whether `signal` is what a timer or the CPU limit ends in: it strikes
// whichever thread is there, not the one that caused it.
bool is_leftover_signal(int signal) noexcept;

// The case that last set what ends in `signal` (SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU) and is not yet cleared, or -1: the one the signal is laid at.
long long leftover_owner(int signal) noexcept;

}  // namespace caserunner
