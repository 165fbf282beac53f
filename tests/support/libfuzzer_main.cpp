// The main of a fuzz target in the fuzz build: the libFuzzer engine mutates the inputs, guided by the coverage that
// each one reaches (see cmake/KorvelFuzzer.cmake). Run it as `<target> [corpus folder] [engine flags]`; the target's
// seeds join the corpus, a folder of our own when none is given. `<target> <file>...` feeds those files to the
// reader again.

#include "base/files.h"
#include "base/format.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

extern "C" {
int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*run_one)(const std::uint8_t* data, std::size_t size));
std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);
}

// Defined by the targets whose formats check sizes or sums before they read further.
[[gnu::weak]] void fuzz_reframe(std::string& input);

namespace {

namespace fs = std::filesystem;

/// Inputs grow to twice the largest seed, or this if it is more, as in the plain fuzz runs.
constexpr std::size_t min_input_limit = 64 << 10;

/// The limits of the plain fuzz runs, as the engine's flags. A reader finishes an input within a second under the
/// sanitizers alone; here every block and comparison also calls a hook (the largest project seed opens to rest in
/// 1.8 s, against 0.1 s in a release build), and so the limit is five seconds. One input takes no more than this
/// from the allocator at once. Flags given on the command line come after these, and win.
constexpr std::string_view default_flags[] = {"-timeout=5", "-malloc_limit_mb=256"};

int run_one(const std::uint8_t* data, std::size_t size) {
    try {
        fuzz_one({reinterpret_cast<const char*>(data), size});
    } catch (const std::exception& error) {
        // The engine keeps the input of a crash, and an abort is one.
        std::fprintf(stderr, "the reader threw: %s\n", error.what());
        std::abort();
    }
    return 0;
}

} // namespace

// GCC's undefined-behaviour runtime is a library of its own beside the address sanitizer's, and does not call the
// engine back when it ends the program: it aborts instead, and the engine keeps the input of an abort.
extern "C" const char* __ubsan_default_options() {
    return "abort_on_error=1:print_stacktrace=1";
}

// Half of the mutated inputs have their framing restored, as in the plain fuzz runs.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (!fuzz_reframe || seed % 2 == 0)
        return size;
    std::string input(reinterpret_cast<const char*>(data), size);
    fuzz_reframe(input);
    if (input.size() > max_size)
        return size;
    std::memcpy(data, input.data(), input.size());
    return input.size();
}

int main(int argc, char** argv) {
    // Where the run was started: a target may move elsewhere, as a program's user would, and the engine writes its
    // corpus and the inputs that fail under the paths that it was given.
    const fs::path started_in = fs::current_path();
    const korvel::testing_support::Sandbox sandbox;
    const std::vector<std::string> seeds = fuzz_seeds();
    const std::size_t max_size = std::max(min_input_limit, 2 * std::ranges::max(seeds, {}, &std::string::size).size());

    // The engine starts the program again for -fork and -jobs, from wherever the target has moved to.
    std::vector<std::string> arguments{fs::read_symlink("/proc/self/exe").native()};
    arguments.insert(arguments.end(), std::begin(default_flags), std::end(default_flags));
    arguments.push_back(korvel::sformat("-max_len={}", max_size));
    arguments.push_back("-artifact_prefix=" + (started_in / "").native());
    std::optional<fs::path> corpus;
    bool replays = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with('-')) {
            arguments.emplace_back(argument);
            continue;
        }
        const fs::path path = fs::absolute(argument);
        if (!fs::exists(path)) {
            std::fprintf(stderr, "%s: no such corpus folder or input file\n", path.c_str());
            return 1;
        }
        replays = replays || fs::is_regular_file(path);
        if (!corpus && fs::is_directory(path))
            corpus = path;
        arguments.push_back(path.native());
    }
    std::optional<korvel::TemporaryFolder> own_corpus;
    if (!replays) {
        if (!corpus) {
            own_corpus.emplace();
            corpus = own_corpus->path();
            arguments.push_back(corpus->native());
        }
        for (std::size_t index = 0; index < seeds.size(); ++index) {
            const fs::path file = *corpus / korvel::sformat("seed-{}", index);
            if (const korvel::Status written = korvel::write_file_atomically(file, seeds[index]); !written) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), written.error().c_str());
                return 1;
            }
        }
    }
    // The first input pays for what a target sets up once, an application or a plan, and so runs before the
    // engine's clock starts.
    run_one(reinterpret_cast<const std::uint8_t*>(seeds.front().data()), seeds.front().size());

    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int n_arguments = static_cast<int>(arguments.size());
    char** engine_argv = pointers.data();
    return LLVMFuzzerRunDriver(&n_arguments, &engine_argv, run_one);
}
