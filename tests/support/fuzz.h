#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fuzz target defines these two functions. Run it as `<target> [runs] [seed]`, best from the asan preset; an input
// that makes it throw is kept as crash.bin, and the same seed repeats a run exactly.

/// Valid inputs, from which the others are made by truncation and mutation.
std::vector<std::string> fuzz_seeds();

/// Feeds one input to the reader under test, which may refuse it but must not throw, crash or hang.
void fuzz_one(std::string_view input);
