#include "acoustics/room/tests/support/raw_samples.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvel::acoustics::fixtures {

std::optional<Samples> read_raw_samples(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.eof() && !file.good())
        return std::nullopt;
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    return Samples(std::move(samples));
}

} // namespace korvel::acoustics::fixtures
