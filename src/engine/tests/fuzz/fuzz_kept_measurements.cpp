#include "base/contract.h"
#include "base/files.h"
#include "base/format.h"
#include "base/hash.h"
#include "engine/rebuild/kept_measurements.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"

#include <cstring>

// A file of the cache of rebuilt measurements, which any program of the user's could have left in its place.
using namespace korvel;

namespace {

constexpr std::string_view key = "Korvel rebuilt measurements, for the fuzzer\n";
constexpr std::size_t measurement_count = 2;
constexpr std::size_t word_size = sizeof(std::uint64_t);

const TemporaryFolder& folder() {
    static const TemporaryFolder temporary;
    return temporary;
}

/// Where the cache keeps the file of `key`; the seeds make sure that it does.
std::filesystem::path kept_path() {
    return folder() / sformat("{:016x}.kept", fnv1a(key));
}

project::Driver measured_driver() {
    project::Driver driver;
    driver.measurements.resize(measurement_count);
    driver.measurements[0].calibration_key = 7;
    driver.measurements[0].calibrated_ir = Samples(std::vector{1.0, 0.5});
    driver.measurements[0].windowed_ir = driver.measurements[0].rebuilt_ir = Samples(std::vector{0.25, -1.0, 0.0});
    driver.measurements[1].rebuilt_ir = Samples(std::vector{2.0});
    return driver;
}

std::uint64_t word_at(std::string_view bytes, std::size_t offset) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + offset, word_size);
    return word;
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    engine::write_kept_measurements(folder().path(), key, measured_driver(), 1 << 30);
    return {read_file(kept_path()).value()};
}

/// Puts back the key's header, and the checksum of the body that follows it: FNV-1a over whole words.
void fuzz_reframe(std::string& input) {
    const auto length = static_cast<std::uint32_t>(key.size());
    const std::string header = std::string(reinterpret_cast<const char*>(&length), sizeof length).append(key);
    std::string body = input.starts_with(header) ? input.substr(header.size()) : input;
    body.resize(body.size() / word_size * word_size);
    if (body.size() >= word_size)
        body.resize(body.size() - word_size);
    std::uint64_t sum = fnv1a("");
    for (std::size_t offset = 0; offset < body.size(); offset += word_size)
        sum = (sum ^ word_at(body, offset)) * 0x100000001b3;
    input = header + body + std::string(reinterpret_cast<const char*>(&sum), word_size);
}

bool fuzz_one(std::string_view input) {
    require(write_file_atomically(kept_path(), input, {.durable = false}).has_value(), "the input is written");
    const auto kept = engine::read_kept_measurements(folder().path(), key, measurement_count);
    require(!kept || kept->size() == measurement_count, "one for each measurement");
    if (kept) {
        project::Driver driver = measured_driver();
        driver = engine::install_kept_measurements(std::move(driver), *kept);
    }
    return kept.has_value();
}
