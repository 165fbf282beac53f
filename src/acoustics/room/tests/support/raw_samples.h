#pragma once

#include "base/samples.h"

#include <optional>

namespace korvel::acoustics::fixtures {

/// The samples of a file of little-endian doubles, as the room test programs take a position's response; none where
/// the file cannot be read.
std::optional<Samples> read_raw_samples(const char* path);

} // namespace korvel::acoustics::fixtures
