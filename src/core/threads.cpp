/*
 * Works out how many threads the library may use and shares that number among the calls under way.
 * The limit is resolved on first use from two environment variables, the affinity mask and the
 * cgroup CPU quotas, then kept in one atomic word that set_thread_limit can overwrite or reset.
 * Whatever cannot be read or parsed counts as no limit known, and the next source decides.
 * threads_for sizes one call from its input, while reserve_helper_threads takes helpers from a
 * process-wide budget. What it grants has to go back through release_helper_threads, or later
 * calls get fewer.
 */
#include "threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

namespace vantor {
namespace detail {
namespace {

// A fixed set, whatever the locale, and defined for negative chars too. The terminating zero is
// not in it, so the loops that skip blanks in a C string stop at its end.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The whole text of a file; nullopt if it cannot be read.
std::optional<std::string> read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    // Read to the end instead of by size, since files under /proc report a size of 0. An empty
    // file gives an empty string, not nullopt.
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return text.str();
}

// A non-negative decimal integer filling `word`; nullopt otherwise.
std::optional<std::uint64_t> parse_u64(const std::string &word) {
    // Nineteen digits reach at most 10^19 - 1, below 2^64 (about 1.8 * 10^19), so the sum below
    // cannot overflow. Signs are refused as well.
    if (word.empty() || word.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Runs of blanks count as one separator and give no empty words, so the newline ending a cgroup
// file does not change the word count its readers check.
std::vector<std::string> split_blanks(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (is_blank(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string holds unspecified text; the next word must start empty.
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Unlike split_blanks, keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives
// one empty part. A file's last newline therefore yields an empty last line, which the callers
// skip as malformed.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// mountinfo writes blanks and backslashes in paths as \ooo octal escapes.
std::string unescape_mount_path(const std::string &path) {
    std::string plain;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte (\377 is 255). A backslash
        // without three such digits after it is copied as it stands.
        if (path[i] == '\\' && i + 3 < path.size() && path[i + 1] >= '0' &&
            path[i + 1] <= '3' && path[i + 2] >= '0' && path[i + 2] <= '7' && path[i + 3] >= '0' &&
            path[i + 3] <= '7') {
            // For \040: 0 * 64 + 4 * 8 + 0 = 32, a space.
            plain += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            plain += path[i];
        }
    }
    return plain;
}

// CPUs, rounded up, that a quota of `quota` microseconds per `period` gives.
std::optional<std::size_t> quota_cpus(std::uint64_t quota, std::uint64_t period) {
    if (period == 0) {
        return std::nullopt;
    }
    // 150000 per 100000 gives 1 + 1 = 2 CPUs. Adding period - 1 before dividing would round the
    // same way but could overflow.
    const std::uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // A quota of 0 still gives one CPU. The clamp comes before the cast, so a huge ratio is
    // capped, not truncated.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(cpus, 1, max_thread_limit));
}

// cpu.max: "max PERIOD" (no quota) or "QUOTA PERIOD".
std::optional<std::size_t> v2_quota(const std::string &directory) {
    // A folder without this file, such as the hierarchy's root, sets no limit of its own;
    // hierarchy_limit then goes by the other levels.
    const auto text = read_file(directory + "/cpu.max");
    if (!text) {
        return std::nullopt;
    }
    const auto words = split_blanks(*text);
    if (words.size() != 2) {
        return std::nullopt;
    }
    const auto quota = parse_u64(words[0]);
    const auto period = parse_u64(words[1]);
    if (!quota || !period) {
        return std::nullopt;  // "max", or not understood
    }
    return quota_cpus(*quota, *period);
}

// cpu.cfs_quota_us ("-1": no quota) and cpu.cfs_period_us.
std::optional<std::size_t> v1_quota(const std::string &directory) {
    const auto quota_text = read_file(directory + "/cpu.cfs_quota_us");
    const auto period_text = read_file(directory + "/cpu.cfs_period_us");
    if (!quota_text || !period_text) {
        return std::nullopt;
    }
    const auto quota_words = split_blanks(*quota_text);
    const auto period_words = split_blanks(*period_text);
    if (quota_words.size() != 1 || period_words.size() != 1) {
        return std::nullopt;
    }
    // "-1" fails to parse at its sign, which is how no quota becomes nullopt here.
    const auto quota = parse_u64(quota_words[0]);
    const auto period = parse_u64(period_words[0]);
    if (!quota || !period) {
        return std::nullopt;
    }
    return quota_cpus(*quota, *period);
}

// Both paths are stored unescaped, ready to be compared with a cgroup path or joined into a file
// name.
struct Mount {
    std::string root;   // the hierarchy's folder shown there
    std::string point;  // where it is mounted
};

// The mount of the cgroup v2 hierarchy (v1 == false) or of the v1
// hierarchy with the cpu controller.
std::optional<Mount> find_cgroup_mount(const std::string &mountinfo, bool v1) {
    for (const auto &line : split(mountinfo, '\n')) {
        const auto words = split_blanks(line);
        const auto dash = std::find(words.begin(), words.end(), "-");
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
        if (words.size() < 6 || dash == words.end() || words.end() - dash < 4) {
            continue;
        }
        const std::string &type = *(dash + 1);
        if (!v1 && type == "cgroup2") {
            return Mount{unescape_mount_path(words[3]), unescape_mount_path(words[4])};
        }
        if (v1 && type == "cgroup") {
            // The super options of a v1 mount name its controllers, as in "rw,cpu,cpuacct". Whole
            // names are compared, so "cpuset" or "cpuacct" alone does not pass for "cpu".
            const auto options = split(*(dash + 3), ',');
            if (std::find(options.begin(), options.end(), "cpu") != options.end()) {
                return Mount{unescape_mount_path(words[3]), unescape_mount_path(words[4])};
            }
        }
    }
    return std::nullopt;
}

// This process's cgroup path in the v2 hierarchy ("0::PATH") or in the v1
// hierarchy whose controllers include cpu ("N:cpu,cpuacct:PATH").
std::optional<std::string> find_cgroup_path(const std::string &cgroups, bool v1) {
    for (const auto &line : split(cgroups, '\n')) {
        const std::size_t first = line.find(':');
        // Just the first two colons separate fields; later ones belong to the path, so
        // "4:cpu:/a:b" gives "/a:b".
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (!v1 && id == "0" && controllers.empty()) {
            return path;
        }
        if (v1 && id != "0") {
            const auto names = split(controllers, ',');
            if (std::find(names.begin(), names.end(), "cpu") != names.end()) {
                return path;
            }
        }
    }
    return std::nullopt;
}

// The least quota over the cgroup's folder and its ancestors up to the mount.
std::optional<std::size_t> hierarchy_limit(const std::string &root, const std::string &mountinfo,
                                           const std::string &cgroups, bool v1) {
    const auto mount = find_cgroup_mount(mountinfo, v1);
    const auto path = find_cgroup_path(cgroups, v1);
    if (!mount || !path) {
        return std::nullopt;
    }
    // The path is relative to the hierarchy's root; the mount shows the
    // folder mount->root of it (a container's own cgroup, for instance).
    std::string relative = *path;
    // The prefix must end at a folder boundary: with root "/box/ab", "/box/ab/x" becomes "/x", but
    // "/box/abc" is outside. The character after the prefix is read once the path is known to be
    // longer than it.
    if (mount->root != "/" && relative.compare(0, mount->root.size(), mount->root) == 0 &&
        (relative.size() == mount->root.size() || relative[mount->root.size()] == '/')) {
        relative.erase(0, mount->root.size());
    } else if (mount->root != "/") {
        relative.clear();  // outside what the mount shows: only its top can be read
    }
    // A path of "/" becomes empty, the mount's top. Without this a trailing slash would make the
    // loop read the same folder twice.
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    std::optional<std::size_t> least;
    // Every level counts, because a group's tasks are also held to the quotas of its ancestors.
    // "/a/b" is read as "/a/b", "/a" and "", the last being the mount point, where the loop ends.
    for (;;) {
        const std::string directory = root + mount->point + relative;
        const auto limit = v1 ? v1_quota(directory) : v2_quota(directory);
        if (limit && (!least || *limit < *least)) {
            least = limit;
        }
        if (relative.empty()) {
            return least;
        }
        // Drops the last component with its slash, so the path shrinks each time. If there is no
        // slash, erase throws std::out_of_range, which cgroup_cpu_limit turns into no limit.
        relative.erase(relative.rfind('/'));
    }
}

}  // namespace

// Takes blanks, an optional plus, digits and blanks up to the end or a comma. Of a list such as
// "4,2", which OMP_NUM_THREADS may hold for nested levels, the first number counts. "0", "-1" and
// "4x" give nullopt.
std::optional<std::size_t> parse_thread_count(const char *text) noexcept {
    if (text == nullptr) {
        return std::nullopt;
    }
    const char *c = text;
    while (is_blank(*c)) {
        ++c;
    }
    if (*c == '+') {
        ++c;
    }
    if (*c < '0' || *c > '9') {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        // Saturates one above the maximum, so a number of any length cannot overflow; further
        // digits leave it there, and the return caps it.
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(*c - '0'), max_thread_limit + 1);
    }
    while (is_blank(*c)) {
        ++c;
    }
    if ((*c != '\0' && *c != ',') || value == 0) {
        return std::nullopt;
    }
    return std::min(value, max_thread_limit);
}

// Counts the CPUs the calling thread may run on (pid 0), which can be fewer than the machine has.
std::optional<std::size_t> affinity_cpu_count() noexcept {
    // A mask for up to 1024 CPUs first, larger ones if the kernel's is larger.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t *const mask = CPU_ALLOC(cpus);
        if (mask == nullptr) {
            return std::nullopt;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, mask);
        if (sched_getaffinity(0, bytes, mask) == 0) {
            const int count = CPU_COUNT_S(bytes, mask);
            CPU_FREE(mask);
            return count > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(count)) : std::nullopt;
        }
        // Saved first, since freeing the mask may change errno. EINVAL means the mask was too
        // small for the kernel, so a doubled one is tried; another error would not go away with
        // size.
        const int error = errno;
        CPU_FREE(mask);
        if (error != EINVAL) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> cgroup_cpu_limit(const std::string &root) noexcept {
    try {
        const auto mountinfo = read_file(root + "/proc/self/mountinfo");
        const auto cgroups = read_file(root + "/proc/self/cgroup");
        if (!mountinfo || !cgroups) {
            return std::nullopt;
        }
        // Both hierarchies can be mounted at once, with the cpu controller in either, so both are
        // asked and the smaller limit holds.
        const auto v2 = hierarchy_limit(root, *mountinfo, *cgroups, false);
        const auto v1 = hierarchy_limit(root, *mountinfo, *cgroups, true);
        if (v1 && v2) {
            return std::min(*v1, *v2);
        }
        return v1 ? v1 : v2;
    } catch (...) {  // std::bad_alloc: no limit known
        return std::nullopt;
    }
}

std::size_t available_cpus() noexcept {
    // With an unreadable mask the answer is one CPU. Otherwise the quota can lower it: 8 CPUs and
    // a quota of 2.5, rounded up to 3, give 3.
    std::size_t cpus = affinity_cpu_count().value_or(1);
    if (const auto quota = cgroup_cpu_limit()) {
        cpus = std::min(cpus, *quota);
    }
    return std::clamp<std::size_t>(cpus, 1, max_thread_limit);
}

// The library's own variable wins and may exceed the CPUs available; the OpenMP one is capped by
// them. With 4 available, 16 in the first gives 16 and in the second 4. Each path returns a count
// of at least 1, on which word_of relies.
ThreadLimit resolve_thread_limit(const char *vantor_variable, const char *omp_variable,
                                 std::size_t available) noexcept {
    if (const auto count = parse_thread_count(vantor_variable)) {
        return {*count, ThreadLimitSource::vantor_variable};
    }
    available = std::clamp<std::size_t>(available, 1, max_thread_limit);
    if (const auto count = parse_thread_count(omp_variable)) {
        return {std::min(*count, available), ThreadLimitSource::omp_variable};
    }
    return {available, ThreadLimitSource::available_cpus};
}

// Returns an empty string when there is nothing to report: the variable is unset, valid or blank.
std::string ignored_variable_warning(const char *vantor_variable, ThreadLimit used) {
    if (vantor_variable == nullptr || parse_thread_count(vantor_variable)) {
        return "";
    }
    const char *c = vantor_variable;
    while (is_blank(*c)) {
        ++c;
    }
    if (*c == '\0') {
        return "";
    }
    const char *const from = used.source == ThreadLimitSource::omp_variable ? "OMP_NUM_THREADS"
                             : used.source == ThreadLimitSource::set_by_call ? "set_thread_limit"
                                                                              : "the CPUs available";
    // Quotes at most 64 characters, so a very long value does not flood stderr.
    std::string value(vantor_variable, std::min<std::size_t>(std::strlen(vantor_variable), 64));
    return "vantor: VANTOR_NUM_THREADS=\"" + value + "\" is not a positive integer: ignored, using " +
           std::to_string(used.count) + (used.count == 1 ? " thread" : " threads") + " (from " + from + ")\n";
}

}  // namespace detail

namespace {

// The limit, with its source, in one word: 0 while not yet resolved.
std::atomic<std::uint32_t> limit_word{0};

// The count sits above the low 8 bits, which hold the source: a count of 6 is stored as 1536 plus
// the source. Counts are at least 1, so no limit is stored as 0, the mark for unresolved. One word
// keeps a reader from seeing one limit's count with another's source.
std::uint32_t word_of(ThreadLimit limit) {
    return static_cast<std::uint32_t>(limit.count) << 8 | static_cast<std::uint32_t>(limit.source);
}
ThreadLimit limit_of(std::uint32_t word) {
    return {word >> 8, static_cast<ThreadLimitSource>(word & 0xff)};
}

// Says once per process that VANTOR_NUM_THREADS was ignored, if it was.
void warn_once(const char *vantor_variable, ThreadLimit used) noexcept {
    static std::atomic<bool> warned{false};
    // Spares building the text again once it was printed. The exchange below decides which of
    // several threads prints.
    if (vantor_variable == nullptr || warned.load(std::memory_order_relaxed)) {
        return;
    }
    try {
        const std::string text = detail::ignored_variable_warning(vantor_variable, used);
        if (!text.empty() && !warned.exchange(true, std::memory_order_relaxed)) {
            std::fputs(text.c_str(), stderr);
        }
    } catch (const std::bad_alloc &) {  // no memory for the text: nothing said
    }
}

}  // namespace

// After the first call this costs one load. Relaxed order is enough, since the word holds the
// whole answer and publishes no other data.
ThreadLimit thread_limit() noexcept {
    const std::uint32_t word = limit_word.load(std::memory_order_relaxed);
    if (word != 0) {
        return limit_of(word);
    }
    // Two threads resolving at once get the same answer; the first stays.
    const char *const vantor_variable = std::getenv("VANTOR_NUM_THREADS");
    const ThreadLimit resolved = detail::resolve_thread_limit(vantor_variable, std::getenv("OMP_NUM_THREADS"),
                                                              detail::available_cpus());
    std::uint32_t expected = 0;
    // An exchange and not a store, so that a set_thread_limit made during the slow resolving is
    // kept. On failure `expected` holds that other word. The strong form matters: a spurious
    // failure would leave 0 there and return a count of 0.
    if (limit_word.compare_exchange_strong(expected, word_of(resolved), std::memory_order_relaxed)) {
        warn_once(vantor_variable, resolved);
        return resolved;
    }
    return limit_of(expected);
}

// Zero forgets the limit, so the next thread_limit reads the environment, mask and quotas again.
// Other values are capped and replace whatever is stored.
void set_thread_limit(std::size_t n) noexcept {
    if (n == 0) {
        limit_word.store(0, std::memory_order_relaxed);
        return;
    }
    limit_word.store(word_of({std::min(n, max_thread_limit), ThreadLimitSource::set_by_call}),
                     std::memory_order_relaxed);
}

namespace {

// Helper threads started by the calls under way, in every thread.
std::atomic<std::size_t> helpers_in_use{0};

// In a forked child no call is under way: only the thread that forked lives.
void no_helpers_in_child() noexcept { helpers_in_use.store(0, std::memory_order_relaxed); }

// Registered during static initialisation. Without the handler, a child forked while other threads
// run calls would inherit their helpers in the count, and nothing there would give them back.
const bool child_handler_registered = pthread_atfork(nullptr, nullptr, no_helpers_in_child) == 0;

}  // namespace

// Grants up to `wanted` helpers without waiting, possibly fewer or none; with 0 the caller works
// alone. With a limit of 8 the budget is 7, as the caller is a thread too: if 5 are in use, a wish
// for 4 gets 2.
std::size_t reserve_helper_threads(std::size_t wanted) noexcept {
    (void)child_handler_registered;
    const std::size_t budget = thread_limit().count - 1;
    std::size_t in_use = helpers_in_use.load(std::memory_order_relaxed);
    for (;;) {
        // More helpers than the budget can be in use after the limit was lowered; the test keeps
        // the subtraction from wrapping.
        const std::size_t taken = std::min(wanted, in_use < budget ? budget - in_use : 0);
        if (taken == 0) {
            return 0;
        }
        // A failed exchange reloads in_use, so the next round computes the grant from the current
        // count.
        if (helpers_in_use.compare_exchange_weak(in_use, in_use + taken, std::memory_order_relaxed)) {
            return taken;
        }
    }
}

// Expects exactly what reserve_helper_threads returned, once; giving back more would wrap the
// count and leave later calls without helpers.
void release_helper_threads(std::size_t taken) noexcept {
    if (taken != 0) {
        helpers_in_use.fetch_sub(taken, std::memory_order_relaxed);
    }
}

// Dividing rounds down, so each thread has at least parallel_min_bytes to work on: 5.9 times that
// gives at most 5 threads. Small inputs return before the limit is resolved. Nothing is reserved
// here.
std::size_t threads_for(std::size_t input_bytes) noexcept {
    if (input_bytes < 2 * parallel_min_bytes) {
        return 1;
    }
    return std::min(thread_limit().count, input_bytes / parallel_min_bytes);
}

}  // namespace vantor
