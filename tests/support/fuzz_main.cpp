#include "base/files.h"
#include "base/format.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"

#include <array>
#include <cstdio>
#include <random>

namespace {

using namespace std::string_view_literals;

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

void mutate(std::string& input, std::mt19937_64& random) {
    const auto below = [&](std::size_t count) { return count == 0 ? 0 : random() % count; };
    // Half of the edits fall near the start, where the headers are.
    const std::size_t at = below(below(2) ? input.size() : std::min<std::size_t>(input.size(), 96));
    const std::string_view token = awkward_tokens[below(awkward_tokens.size())];
    switch (below(6)) {
    case 0: input.resize(below(input.size())); break;
    case 1: input.replace(at, 1, 1, static_cast<char>(random())); break;
    case 2: input.replace(at, token.size(), token); break;
    case 3: input.insert(at, token); break;
    case 4: input.erase(at, below(32)); break;
    default: input.insert(at, input.substr(below(input.size()), below(64))); break;
    }
}

} // namespace

int main(int argc, char** argv) {
    const korvel::testing_support::Sandbox sandbox;
    const auto argument = [&](int index, std::uint64_t fallback) {
        return index < argc ? korvel::parse_integer<std::uint64_t>(argv[index]).value_or(fallback) : fallback;
    };
    const std::uint64_t runs = argument(1, 2000);
    std::mt19937_64 random(argument(2, 1));

    const std::vector<std::string> seeds = fuzz_seeds();
    for (std::uint64_t run = 0; run < runs; ++run) {
        std::string input = seeds.at(run % seeds.size());
        for (auto edits = run < seeds.size() ? 0 : 1 + random() % 4; edits > 0; --edits)
            mutate(input, random);
        try {
            fuzz_one(input);
        } catch (const std::exception& error) {
            const bool kept = korvel::write_file_atomically("crash.bin", input).has_value();
            std::fprintf(stderr, "run %lu threw: %s%s\n", run, error.what(), kept ? " (see crash.bin)" : "");
            return 1;
        }
    }
    return 0;
}
