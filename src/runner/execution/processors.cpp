/*
 * Takes the number of CPUs this thread may run on and lowers it to a cgroup quota when that is
 * smaller. For the quota, cgroup_path picks the process's group out of /proc/self/cgroup, and the
 * text of the quota files goes to the parser for v2 or v1. A file or number that does not read
 * gives nothing rather than an error, so the CPU count then stands. Nothing is cached between
 * calls.
 */
#include "runner/execution/processors.hpp"

#include <sched.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/number.hpp"

namespace caserunner {
namespace {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// A cgroup count: unsigned decimal; "-1" (no quota) and "max" read as nothing.
std::optional<std::uint64_t> read_count(std::string_view text) {
    const support::DecimalNumber number = support::read_decimal(trim(text));
    if (!number) return std::nullopt;
    return number.value;
}

std::optional<std::size_t> rounded_up(std::uint64_t quota, std::uint64_t period) {
    // A zero period would divide by zero, and a zero quota would give a cap of no processors.
    if (quota == 0 || period == 0) return std::nullopt;
    // 150000 over 100000 gives 1, plus 1 for the remainder, so 2; adding period - 1 before
    // dividing could overflow.
    return static_cast<std::size_t>(quota / period + (quota % period != 0 ? 1 : 0));
}

std::size_t affinity_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // More CPUs than a cpu_set_t holds, or no answer: what the system reports.
    return std::thread::hardware_concurrency();
}

std::optional<std::size_t> cgroup_quota() {
    // The paths found below are views into this text, so it must outlive them.
    const std::optional<std::string> cgroups = read_file("/proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    if (const auto path = cgroup_path(*cgroups, "")) {
        // The first file that opens decides, even if it says "max"; the mount's root is tried when
        // the group's own path is not there, as can happen in a container.
        for (const std::string& file : {"/sys/fs/cgroup" + std::string(*path) + "/cpu.max", std::string("/sys/fs/cgroup/cpu.max")})
            if (const auto text = read_file(file)) return quota_from_cpu_max(*text);
    }
    // Reached when no cpu.max could be read, so a v2 line does not hide a v1 quota.
    if (const auto path = cgroup_path(*cgroups, "cpu")) {
        for (const std::string& dir : {"/sys/fs/cgroup/cpu" + std::string(*path), std::string("/sys/fs/cgroup/cpu")}) {
            const auto quota = read_file(dir + "/cpu.cfs_quota_us");
            const auto period = read_file(dir + "/cpu.cfs_period_us");
            if (quota && period) return quota_from_cfs(*quota, *period);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> quota_from_cpu_max(std::string_view cpu_max) {
    cpu_max = trim(cpu_max);
    const auto space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = read_count(cpu_max.substr(0, space));
    const auto period = read_count(cpu_max.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    return rounded_up(*quota, *period);
}

std::optional<std::size_t> quota_from_cfs(std::string_view quota_us, std::string_view period_us) {
    const auto quota = read_count(quota_us);
    const auto period = read_count(period_us);
    if (!quota || !period) return std::nullopt;
    return rounded_up(*quota, *period);
}

std::optional<std::string_view> cgroup_path(std::string_view proc_self_cgroup, std::string_view controller) {
    while (!proc_self_cgroup.empty()) {
        const auto end = proc_self_cgroup.find('\n');
        const std::string_view line = proc_self_cgroup.substr(0, end);
        // The line is taken off before it is checked, so each continue moves on; a last line
        // without a newline leaves nothing.
        proc_self_cgroup = end == std::string_view::npos ? std::string_view() : proc_self_cgroup.substr(end + 1);
        // hierarchy-id:controller-list:path
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (controller.empty()) {
            if (line.substr(0, first) == "0" && controllers.empty()) return path;
            continue;
        }
        // Whole names are compared: in "4:cpu,cpuacct:/a" the first entry matches "cpu", while
        // "cpuset" would not.
        for (std::string_view rest = controllers; !rest.empty();) {
            const auto comma = rest.find(',');
            if (rest.substr(0, comma) == controller) return path;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return std::nullopt;
}

std::size_t usable_processors() {
    std::size_t count = affinity_processors();
    // A count of 0 means the system could not tell, so any quota replaces it; otherwise 8 CPUs
    // with a quota of 2 give 2, and with 16 stay 8.
    if (const auto quota = cgroup_quota(); quota && (count == 0 || *quota < count)) count = *quota;
    return count == 0 ? 1 : count;
}

}  // namespace caserunner
