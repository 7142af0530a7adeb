#pragma once
// How many processors this process may use: the CPUs of its affinity mask,
// capped by a cgroup CPU quota (v2 cpu.max, or v1 cfs_quota_us over
// cfs_period_us) as containers and CI runners set it; at least 1.

#include <cstddef>
#include <optional>
#include <string_view>

namespace caserunner {

std::size_t usable_processors();

// The processors a cgroup quota allows, rounded up: "200000 100000" gives 2,
// "max 100000" nothing (no quota). Nothing for text that does not read.
std::optional<std::size_t> quota_from_cpu_max(std::string_view cpu_max);
std::optional<std::size_t> quota_from_cfs(std::string_view quota_us, std::string_view period_us);

// The cgroup path of the process for a controller, from /proc/self/cgroup
// text: the "0::" line for v2 (controller empty), else the line naming it.
std::optional<std::string_view> cgroup_path(std::string_view proc_self_cgroup, std::string_view controller);

}  // namespace caserunner
