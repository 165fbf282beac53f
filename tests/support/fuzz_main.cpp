#include "base/files.h"
#include "base/format.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"
#include "tests/support/threads.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

[[gnu::weak]] void fuzz_reframe(std::string&) {}

namespace {

using namespace std::string_view_literals;
using Clock = std::chrono::steady_clock;

constexpr std::array awkward_tokens = {"\xff\xff\xff\xff"sv,
                                       "\xff\xff\xff\x7f"sv,
                                       "\0\0\0\0"sv,
                                       "-1"sv,
                                       "0"sv,
                                       "1e308"sv,
                                       "1e-320"sv,
                                       "nan"sv,
                                       "inf"sv,
                                       "null"sv,
                                       "18446744073709551616"sv,
                                       "\""sv,
                                       "\\"sv,
                                       "[[[[[[[["sv,
                                       "(((((((("sv,
                                       "{"sv,
                                       "<"sv,
                                       "\n"sv,
                                       ","sv};

/// Inputs grow to twice the largest seed, or this if it is more, so that no run spends its time on one huge input.
constexpr std::size_t min_input_limit = 64 << 10;
/// Read inputs kept to mutate from, beside the seeds.
constexpr std::size_t max_kept_inputs = 512;
/// A reader should finish well under this on any input, even under the sanitizers. A run given its minutes
/// holds every input to it.
constexpr auto slow_input = std::chrono::seconds(1);
/// The short run that CTest makes shares the machine with every other test, so there only a hang fails: 30 s on an
/// idle machine and in the release build, stretched by the sanitizer and the load when the input is read.
constexpr auto hung_input = std::chrono::seconds(30);
/// More than this added to the peak memory by one input is a runaway allocation.
constexpr long max_memory_step_kib = 256 << 10;

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    std::size_t below(std::size_t count) { return count == 0 ? 0 : engine_() % count; }
    bool coin() { return below(2) == 0; }
    char byte() { return static_cast<char>(engine_()); }

private:
    std::mt19937_64 engine_;
};

void mutate(std::string& input, std::string_view other, std::size_t max_size, Random& random) {
    // Half of the edits fall near the start, where the headers are.
    const std::size_t at = random.below(random.coin() ? input.size() : std::min<std::size_t>(input.size(), 96));
    const std::string_view token = awkward_tokens[random.below(awkward_tokens.size())];
    switch (random.below(8)) {
    case 0: input.resize(random.below(input.size())); break;
    case 1: input.replace(at, 1, 1, random.byte()); break;
    case 2: input.replace(at, token.size(), token); break;
    case 3: input.insert(at, token); break;
    case 4: input.erase(at, random.below(32)); break;
    case 5: input.insert(at, input.substr(random.below(input.size()), random.below(64))); break;
    case 6: {
        // A piece of another input, as a field or a chunk of one file would be moved into another.
        const std::size_t from = random.below(other.size());
        input.replace(at, random.below(64), other.substr(from, random.below(other.size() - from + 1)));
        break;
    }
    default: {
        // A run of copies, as a long list or a deep nesting would be.
        const std::string piece = input.substr(random.below(input.size()), 1 + random.below(16));
        std::string copies;
        for (std::size_t count = 1 + random.below(4096); count > 0 && copies.size() < max_size; --count)
            copies += piece;
        input.insert(at, copies);
        break;
    }
    }
    if (input.size() > max_size)
        input.resize(max_size);
}

/// Where the run was started, and its kept inputs go: a target may move elsewhere, as a program's user would.
std::string started_in;

void keep(const char* file, std::string_view input) {
    const std::string path = started_in + '/' + file;
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    for (std::size_t written = 0; written < input.size();) {
        const ssize_t count = write(descriptor, input.data() + written, input.size() - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    close(descriptor);
}

/// The input under test, for a sanitizer's report: the process ends before any code of ours runs again.
struct Current {
    const std::string* input = nullptr;
    std::uint64_t run = 0;
} current;

#if defined(__SANITIZE_ADDRESS__)
void keep_current_input() {
    if (!current.input)
        return;
    keep("crash.bin", *current.input);
    std::fprintf(stderr, "run %lu failed (see crash.bin)\n", current.run);
}
#endif

long peak_memory_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Feeds one kept input to the reader again, as a debugger or a profiler wants it.
int replay(const char* file) {
    const korvel::Result<std::string> input = korvel::read_file(file);
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", file, input.error().c_str());
        return 1;
    }
    const Clock::time_point began = Clock::now();
    const bool was_read = fuzz_one(*input);
    std::fprintf(stderr, "%s: %s in %.1f ms\n", file, was_read ? "read" : "refused",
                 std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    started_in = std::filesystem::current_path().native();
    const korvel::testing_support::Sandbox sandbox;
    const auto argument = [&](int index, std::uint64_t fallback) {
        return index < argc ? korvel::parse_integer<std::uint64_t>(argv[index]).value_or(fallback) : fallback;
    };
    if (argc == 2 && !korvel::parse_integer<std::uint64_t>(argv[1]))
        return replay(argv[1]);
    const std::uint64_t runs = argument(1, 2000);
    Random random(argument(2, 1));
    const std::uint64_t seconds = argument(3, 0);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(keep_current_input);
#endif

    const std::vector<std::string> seeds = fuzz_seeds();
    const std::size_t max_size = std::max(min_input_limit, 2 * std::ranges::max(seeds, {}, &std::string::size).size());
    std::vector<std::string> kept;
    const Clock::time_point start = Clock::now();
    const auto out_of_time = [&] { return seconds != 0 && Clock::now() - start > std::chrono::seconds(seconds); };
    std::uint64_t run = 0;
    std::uint64_t n_read = 0;
    Clock::duration slowest{};
    std::string slowest_input;
    for (; run < runs && !out_of_time(); ++run) {
        const bool from_seed = kept.empty() || random.coin();
        const std::string& base = from_seed ? seeds.at(random.below(seeds.size())) : kept[random.below(kept.size())];
        std::string input = run < seeds.size() ? seeds[run] : base;
        if (run >= seeds.size()) {
            for (auto edits = 1 + random.below(4); edits > 0; --edits)
                mutate(input, seeds[random.below(seeds.size())], max_size, random);
            if (random.coin())
                fuzz_reframe(input);
        }

        current = {&input, run};
        const long memory_before_kib = peak_memory_kib();
        const Clock::time_point began = Clock::now();
        bool was_read = false;
        try {
            was_read = fuzz_one(input);
        } catch (const std::exception& error) {
            keep("crash.bin", input);
            std::fprintf(stderr, "run %lu threw: %s (see crash.bin)\n", run, error.what());
            return 1;
        }
        const Clock::duration took = Clock::now() - began;
        current = {};

        if (seconds != 0 ? took > slow_input
                         : took > hung_input && took > korvel::testing_support::scaled(hung_input)) {
            keep("slow.bin", input);
            std::fprintf(stderr, "run %lu took %.1f s (see slow.bin)\n", run,
                         std::chrono::duration<double>(took).count());
            return 1;
        }
        if (peak_memory_kib() - memory_before_kib > max_memory_step_kib) {
            keep("memory.bin", input);
            std::fprintf(stderr, "run %lu took %ld MiB (see memory.bin)\n", run,
                         (peak_memory_kib() - memory_before_kib) >> 10);
            return 1;
        }
        if (took > slowest) {
            slowest = took;
            slowest_input = input;
        }
        n_read += was_read;
        if (was_read && run >= seeds.size() && input != base) {
            if (kept.size() < max_kept_inputs)
                kept.push_back(std::move(input));
            else
                kept[random.below(kept.size())] = std::move(input);
        }
    }
    keep("slowest.bin", slowest_input);
    std::fprintf(stderr,
                 "%lu inputs in %.0f s, %lu read (%.1f %%), slowest %.1f ms (slowest.bin), peak memory %ld MiB\n", run,
                 std::chrono::duration<double>(Clock::now() - start).count(), n_read,
                 run == 0 ? 0.0 : 100.0 * static_cast<double>(n_read) / static_cast<double>(run),
                 std::chrono::duration<double, std::milli>(slowest).count(), peak_memory_kib() >> 10);
    return 0;
}
