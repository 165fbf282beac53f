#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fuzz target defines the first two functions. Run it as `<target> [runs] [seed] [seconds]`, best from the asan
// preset. Inputs that the reader reads join a pool that later inputs are mutated from, so edits build on one another.
// An input that throws, crashes, takes longer than a second or takes much memory is kept as crash.bin, slow.bin or
// memory.bin, and the slowest as slowest.bin; `<target> <file>` feeds one of them to the reader again. The same seed
// repeats a run exactly. The fuzz preset builds the same target on the libFuzzer engine, guided by the code that each
// input reaches (tests/support/libfuzzer_main.cpp).

/// Valid inputs, from which the others are made by truncation and mutation.
std::vector<std::string> fuzz_seeds();

/// Feeds one input to the reader under test, which may refuse it but must not throw, crash or hang.
/// Says whether the reader read it.
bool fuzz_one(std::string_view input);

/// A target may define this to restore, in half of the mutated inputs, what its format checks before it reads any
/// further (sizes, checksums, compression), so that those mutations reach past the checks. It does nothing otherwise.
void fuzz_reframe(std::string& input);
