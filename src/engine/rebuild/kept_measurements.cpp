#include "engine/rebuild/kept_measurements.h"

#include "acoustics/splice/application.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/thread.h"
#include "engine/rebuild/placed_axes.h"
#include "engine/rebuild/spl_level.h"
#include "engine/rebuild/windowing.h"
#include "project/file/cache_files.h"

#include <algorithm>
#include <cstring>
#include <ranges>
#include <tuple>
#include <utility>

// A file is the key's length in four bytes, the key, a body of 64-bit words, and the body's checksum. The body is the
// number of measurements, then for each its calibration key and its three responses, each after its sample count.
namespace korvel::engine {
namespace {

namespace fs = std::filesystem;
using project::Driver;
using project::OffAxisMeasurement;

constexpr int format_number = 1;
/// Change it whenever a rebuild of the same inputs would give other samples.
constexpr std::string_view code_tag = "711510b1578bed79";
constexpr std::size_t word_size = sizeof(std::uint64_t);

template <class T>
std::string_view bytes_of(const T* values, std::size_t count = 1) {
    return {reinterpret_cast<const char*>(values), count * sizeof(T)};
}

std::uint64_t word_at(std::string_view bytes, std::size_t offset) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + offset, word_size);
    return word;
}

/// FNV-1a over whole words, continued from `hash`.
std::uint64_t checksum(std::string_view words, std::uint64_t hash = fnv1a("")) {
    for (std::size_t offset = 0; offset < words.size(); offset += word_size)
        hash = (hash ^ word_at(words, offset)) * 0x100000001b3;
    return hash;
}

std::string file_header(std::string_view key) {
    const auto length = static_cast<std::uint32_t>(key.size());
    return std::string(bytes_of(&length)).append(key);
}

fs::path kept_file(const fs::path& folder, std::string_view key) {
    return folder / sformat("{:016x}.kept", fnv1a(key));
}

/// The trim removes the oldest files first, so a file in use is dated anew.
void renew(const fs::path& file) {
    std::error_code ignored;
    fs::last_write_time(file, fs::file_time_type::clock::now(), ignored);
}

/// Reads a body; whatever runs past its end reads as nothing, and spoils it.
class BodyReader {
public:
    explicit BodyReader(std::string_view words) : rest_(words) {}

    std::uint64_t word() {
        const std::string_view bytes = take(1);
        return bytes.empty() ? 0 : word_at(bytes, 0);
    }

    Samples samples() {
        const std::string_view bytes = take(word());
        std::vector<double> values(bytes.size() / word_size);
        std::ranges::copy(bytes, reinterpret_cast<char*>(values.data()));
        return values;
    }

    bool read_exactly() const { return !overrun_ && rest_.empty(); }

private:
    std::string_view take(std::uint64_t words) {
        overrun_ |= words > rest_.size() / word_size;
        const std::string_view taken = rest_.substr(0, overrun_ ? 0 : words * word_size);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    std::string_view rest_;
    bool overrun_ = false;
};

std::optional<std::vector<KeptMeasurement>> decode(std::string_view file, std::string_view key, std::size_t count) {
    const std::string header = file_header(key);
    if (!file.starts_with(header))
        return std::nullopt;
    file.remove_prefix(header.size());
    if (file.empty() || file.size() % word_size != 0)
        return std::nullopt;
    const std::string_view body = file.substr(0, file.size() - word_size);
    BodyReader reader(body);
    if (checksum(body) != word_at(file, body.size()) || reader.word() != count)
        return std::nullopt;

    std::vector<KeptMeasurement> kept(count);
    for (KeptMeasurement& measurement : kept) {
        measurement = {reader.word(), reader.samples(), reader.samples(), reader.samples()};
        if (measurement.rebuilt_ir == measurement.windowed_ir)
            measurement.rebuilt_ir = measurement.windowed_ir; // One buffer, as a rebuild leaves it.
    }
    return reader.read_exactly() ? std::optional(std::move(kept)) : std::nullopt;
}

/// Streams the samples straight from their buffers. A failed write leaves nothing behind.
void write_file(const fs::path& path, std::string_view key, const Driver& driver) {
    Result<AtomicFile> file = AtomicFile::create(path, {.prefix = project::cache_temporary_prefix, .durable = false});
    bool written = file && file->write(file_header(key));
    std::uint64_t sum = checksum("");
    const auto put = [&](std::string_view words) {
        sum = checksum(words, sum);
        written = written && file->write(words);
    };
    const auto put_word = [&](std::uint64_t word) { put(bytes_of(&word)); };

    put_word(driver.measurements.size());
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        put_word(measurement.calibration_key);
        for (const Samples& ir : {measurement.calibrated_ir, measurement.windowed_ir, measurement.rebuilt_ir}) {
            put_word(ir.size());
            put(bytes_of(ir.data(), ir.size()));
        }
    }
    put_word(sum);
    if (written)
        std::ignore = file->commit();
}

std::string dump(const std::optional<double>& value) {
    return value ? sformat("{:?}", *value) : "none";
}

std::string dump(const std::optional<project::MicCalibration>& mic) {
    if (!mic)
        return "none";
    return sformat("{:?} {:?} {:?} {:016x}", mic->name, mic->serial_number.value_or(""), mic->sens_factor_db,
                   mic->frequency_error_pairs.hash());
}

std::string dump(const std::optional<project::SoundcardCalibration>& card) {
    if (!card)
        return "none";
    return sformat("{:?} {:?} {:?} {:?} {:?} {:016x}", card->name, card->serial_number.value_or(""), card->sample_rate,
                   card->sweep_start_freq, card->sweep_end_freq, card->raw_ir.hash());
}

/// Samples that lag behind the settings would be served under the wrong key from then on. A driver of which a
/// measurement was left unresampled is not kept: whether it fits depends on the other drivers too.
bool worth_keeping(const Driver& driver) {
    return !acoustics::splice_is_active(driver) && windowed_irs_are_current(driver) &&
           std::ranges::any_of(driver.measurements, [](const auto& rebuilt) { return !rebuilt.rebuilt_ir.empty(); }) &&
           std::ranges::none_of(driver.measurements,
                                [](const auto& rebuilt) { return rebuilt.left_unresampled.has_value(); });
}

} // namespace

std::optional<fs::path> measurements_cache_dir() {
    const std::optional<fs::path> root = cache_dir();
    return root ? std::optional(*root / "measurements") : std::nullopt;
}

namespace {

/// The driver's settings and calibrations that make its windowed responses, as the key's lines.
void add_settings_lines(std::string& key, const Driver& driver) {
    sformat_to(key, "driver fs {} window {} {} {:?} {:?} level {:?} spl {:?} timing {}\n", driver.init_fs,
               driver.ir_window_enabled, driver.smart_window, driver.window_start_ms, driver.window_stop_ms,
               driver.level_offset_db, spl_level_db(driver), driver.timing_rebuilt);
    sformat_to(key, "calibrations {:016x} {:016x}\n", fnv1a(dump(driver.mic_calibration_full)),
               fnv1a(dump(driver.soundcard_calibration_full)));
}

void add_measurement_lines(std::string& key, const Driver& driver) {
    for (const project::MeasuredInput& input : driver.measurements) {
        sformat_to(key, "measurement {} {} {} {} {} {} raw {} {:016x} spliced {} {:016x}\n", input.horizontal_angle,
                   input.vertical_angle, dump(input.measured_angle_deg), input.mirrored_by_symmetry,
                   input.ir_captured_via_software, input.truncation_offset, input.raw_spk_ir.size(),
                   input.raw_spk_ir.hash(), input.spliced_ir.size(), input.spliced_ir.hash());
    }
}

} // namespace

std::string rebuilt_measurements_cache_key(const Driver& driver, const MeasurementRebuildContext& context,
                                           std::uint32_t target_rate) {
    std::string key = sformat("Korvel rebuilt measurements, format {}, code {}\n", format_number, code_tag);
    sformat_to(key, "rate {}\n", target_rate);
    add_settings_lines(key, driver);
    sformat_to(key, "rotation {}\n", context.rotation.summary());
    key += "delays";
    for (const std::optional<double>& delay_s : context.delays)
        key += " " + dump(delay_s);
    key += '\n';
    for (const std::uint64_t inputs : context.axis_inputs_of_others)
        sformat_to(key, "turns with {:016x}\n", inputs);
    add_measurement_lines(key, driver);
    return key;
}

std::string turntable_axis_inputs(const Driver& driver, const acoustics::RotationField& rotation) {
    std::string inputs;
    add_settings_lines(inputs, driver);
    sformat_to(inputs, "rotation {}\n", rotation.summary());
    add_measurement_lines(inputs, driver);
    return inputs;
}

void add_axis_inputs_of_others(std::span<const Driver> drivers, std::span<MeasurementRebuildContext> contexts) {
    std::vector<acoustics::RotationField> rotations;
    for (const MeasurementRebuildContext& context : contexts)
        rotations.push_back(context.rotation);
    for (std::size_t i = 0; i < rotations.size(); ++i) {
        if (!rotations[i].places_an_axis())
            continue;
        for (const std::size_t other : drivers_turning_together(drivers, rotations, i) | std::views::drop(1)) {
            contexts[i].axis_inputs_of_others.push_back(fnv1a(turntable_axis_inputs(drivers[other], rotations[other])));
            contexts[i].axis_follows_a_splice |= acoustics::splice_is_active(drivers[other]);
        }
    }
}

std::optional<std::vector<KeptMeasurement>> read_kept_measurements(const fs::path& folder, std::string_view key,
                                                                   std::size_t measurement_count) {
    const fs::path path = kept_file(folder, key);
    const Result<std::string> file = read_file(path);
    if (!file)
        return std::nullopt;
    auto kept = decode(*file, key, measurement_count);
    if (kept) {
        renew(path);
    } else {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return kept;
}

Driver install_kept_measurements(Driver driver, std::span<const KeptMeasurement> kept) {
    driver = record_applied_state(std::move(driver));
    for (std::size_t i = 0; i < std::min(kept.size(), driver.measurements.size()); ++i) {
        OffAxisMeasurement& measurement = driver.measurements[i];
        const bool calibrated = !kept[i].calibrated_ir.empty();
        measurement.rebuilt() = {.calibrated_ir = kept[i].calibrated_ir,
                                 .calibration_source = calibrated ? measurement.source_ir() : Samples(),
                                 .calibration_key = calibrated ? kept[i].calibration_key : 0,
                                 .windowed_ir = kept[i].windowed_ir,
                                 .rebuilt_ir = kept[i].rebuilt_ir};
    }
    return driver;
}

void write_kept_measurements(const fs::path& folder, std::string_view key, const Driver& driver,
                             std::uint64_t limit_bytes) {
    const fs::path path = kept_file(folder, key);
    if (std::error_code ignored; fs::exists(path, ignored)) {
        renew(path);
        return;
    }
    if (create_folders(folder))
        write_file(path, key, driver);
    project::trim_cache_dir(folder.parent_path(), limit_bytes);
}

void KeptMeasurementsWriter::keep_rebuilt_measurements(std::span<const Driver> drivers,
                                                       std::span<const MeasurementRebuildContext> contexts,
                                                       std::uint32_t target_rate, std::uint64_t limit_bytes) {
    std::vector<std::pair<Driver, MeasurementRebuildContext>> snapshots;
    for (std::size_t i = 0; i < std::min(drivers.size(), contexts.size()); ++i)
        if (contexts[i].cache_folder && !contexts[i].axis_follows_a_splice && worth_keeping(drivers[i]))
            snapshots.emplace_back(drivers[i], contexts[i]);
    if (snapshots.empty())
        return;

    // Each thread first waits for the one before it, so the caller never has to.
    auto kept_measurements_job = [=, stop = stop_, snapshots = std::move(snapshots),
                                  previous = std::move(thread_)]() mutable {
        make_background_thread();
        previous = {};
        for (const auto& [driver, context] : std::exchange(snapshots, {})) {
            if (stop.is_raised())
                return;
            write_kept_measurements(*context.cache_folder, rebuilt_measurements_cache_key(driver, context, target_rate),
                                    driver, limit_bytes);
        }
    };
    if (Result<std::jthread> started = start_thread("korvel-measurements-kept", std::move(kept_measurements_job)))
        thread_ = std::move(*started);
    else
        log::warn("[keep_rebuilt_measurements] not kept: {}", started.error());
}

} // namespace korvel::engine
