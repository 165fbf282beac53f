#include "io/convolver.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"
#include "io/finite_samples.h"
#include "io/fir_export.h"
#include "io/wav.h"
#include "io/zip_archive.h"

namespace korvel::io {
namespace {

constexpr std::size_t peak_oversampling = 8;
constexpr double least_lowering_db = 0.001;

/// What the driver's signal goes through before its gain, polarity and delay: its FIR, or itself as it is when it
/// plays none, as the sum on screen takes it.
dsp::SignalView played_taps(const project::Driver& driver) {
    static constexpr double pass_through[] = {1.0};
    return driver.plays_fir() ? driver.tot_fir_ir.span() : dsp::SignalView(pass_through);
}

/// The highest level of the driver's response, with its gain.
double peak_level_db(const project::Driver& driver) {
    const dsp::SignalView taps = played_taps(driver);
    double peak = 0.0;
    for (const dsp::Complex bin : dsp::rfft_next_pow2(taps, peak_oversampling * taps.size()))
        peak = max_of(peak, dsp::bin_magnitude(bin));
    return driver.gain + dsp::amplitude_to_db(peak);
}

double common_lowering_db(const project::Project& project, std::span<const std::size_t> exported) {
    double highest_db = 0.0;
    const auto level_of = [&](std::size_t k) { return peak_level_db(project.speakers[exported[k]]); };
    for (const double level_db : parallel_map(exported.size(), level_of))
        highest_db = max_of(highest_db, level_db);
    return highest_db < least_lowering_db ? 0.0 : highest_db;
}

dsp::Signal driver_convolver_filter(const project::Project& project, const project::Driver& driver,
                                    double lowering_db) {
    const std::size_t delay = delay_in_samples(project, driver);
    const double scale = dsp::db_to_amplitude(driver.gain - lowering_db) * (driver.has_inverted_polarity ? -1.0 : 1.0);
    const dsp::SignalView taps = played_taps(driver);
    dsp::Signal samples(delay + taps.size() + export_padding(project, driver));
    for (std::size_t i = 0; i < taps.size(); ++i)
        samples[delay + i] = scale * taps[i];
    return samples;
}

std::string convolver_wav_name(std::size_t position, std::string_view driver_name) {
    std::string name;
    while (!driver_name.empty()) {
        const char32_t character = take_code_point(driver_name);
        const bool kept = character == U'-' || (character < 0x80 && is_alphanumeric(character));
        name += kept ? static_cast<char>(character) : '_';
    }
    name.erase(name.find_last_not_of('_') + 1);
    name.erase(0, name.find_first_not_of('_'));
    return sformat("{:02}_{}.wav", position + 1, name);
}

std::string convolver_config_text(std::uint32_t sample_rate, std::size_t inputs,
                                  std::span<const ConvolverFilter> filters) {
    const auto no_delays = [](std::size_t channels) { return join(std::vector<std::string_view>(channels, "0"), " "); };
    const std::size_t outputs = inputs * filters.size();
    std::string text =
        sformat("{} {} {} 0\r\n{}\r\n{}\r\n", sample_rate, inputs, outputs, no_delays(inputs), no_delays(outputs));
    for (std::size_t output = 0; output < outputs; ++output)
        sformat_to(text, "{}\r\n0\r\n{}.0\r\n{}.0\r\n", filters[output / inputs].wav_name, output % inputs, output);
    return text;
}

} // namespace

std::optional<ConvolverPackage> collect_convolver_filters(const project::Project& project, bool stereo) {
    std::vector<std::size_t> exported;
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        if (project.speakers[index].enabled)
            exported.push_back(index);
    }
    if (exported.empty())
        return std::nullopt;

    ConvolverPackage package{.sample_rate = project.sample_rate(),
                             .lowering_db = common_lowering_db(project, exported)};
    std::size_t longest = 0;
    for (const std::size_t index : exported) {
        const project::Driver& driver = project.speakers[index];
        package.filters.push_back({convolver_wav_name(package.filters.size(), export_driver_name(driver, index)),
                                   driver_convolver_filter(project, driver, package.lowering_db)});
        longest = std::max(longest, package.filters.back().samples.size());
    }
    for (ConvolverFilter& filter : package.filters)
        filter.samples.resize(longest);
    package.config_text = convolver_config_text(package.sample_rate, stereo ? 2 : 1, package.filters);
    return package;
}

PhraseStatus write_convolver_zip(const ConvolverPackage& package, const std::filesystem::path& path) {
    const std::string stem = path.stem();
    std::vector<ZipEntry> entries{
        {(!stem.empty() && is_valid_utf8(stem) ? stem : "Korvel") + ".cfg", package.config_text}};
    for (const ConvolverFilter& filter : package.filters) {
        if (const PhraseStatus finite = require_finite_samples(filter.samples); !finite)
            return finite;
        PhraseResult<std::string> bytes = encode_wav_bytes(filter.samples, {package.sample_rate});
        if (!bytes)
            return fail(bytes.error());
        entries.push_back({filter.wav_name, std::move(*bytes)});
    }
    return in_systems_words(write_zip_archive(path, entries));
}

bool convolver_omits_driver_iir(const project::Project& project) {
    return std::ranges::any_of(project.drivers(), [](const project::Driver& driver) {
        return driver.enabled && !driver.active_iir_sections().empty();
    });
}

} // namespace korvel::io
