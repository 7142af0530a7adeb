#pragma once
// Timers and a CPU limit that code under test sets (alarm, ualarm,
// setitimer, setrlimit or prlimit of RLIMIT_CPU) outlive the case that set
// them and strike whichever case runs when they fire. The calls are taken
// over, so the run learns of them without asking the system after every
// case, and clears what is left once no case runs.

namespace caserunner {

// Takes note of the process's CPU limit now: what clearing restores.
void note_cpu_limit() noexcept;

// Clears the interval timers and restores the CPU limit noted, if a case
// has touched them since the last time; a few system calls then, none
// otherwise.
void clear_leftover_timers() noexcept;

}  // namespace caserunner
