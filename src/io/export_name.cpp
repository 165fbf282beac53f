#include "io/export_name.h"

#include "base/files.h"
#include "base/format.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "dsp/design/crossover_fir.h"

#include <algorithm>
#include <vector>

namespace korvel::io {
namespace {

std::string crossover_part(std::string_view side, const dsp::CrossoverSettings& crossover) {
    const bool has_order = crossover.type_index != dsp::CrossoverType::Brickwall;
    return sformat("_{}{}{}-{}Hz", side, dsp::crossover_type_name(crossover.type_index),
                   has_order ? sformat("{}", crossover.order) : "", saturate_cast<std::uint32_t>(crossover.freq));
}

std::string correction_part(const dsp::COR& cor, bool range_mode) {
    std::vector<std::string> items;
    if (cor.mag_enabled) {
        items.emplace_back(cor.phase_enabled ? "MAG+PH" : "MAG");
        items.push_back(range_mode ? sformat("R{}dB", saturate_cast<std::int32_t>(cor.db_range))
                                   : sformat("S{:.0}pct", 100.0 * cor.strength));
        if (cor.gain != 0.0)
            items.push_back(sformat("G{:+.1}dB", cor.gain));
    } else if (cor.phase_enabled) {
        items.emplace_back("PH");
    }
    if (cor.causality > 0.0)
        items.push_back(cor.causality >= 0.99 ? "MinPhase" : sformat("C{:.0}%", 100.0 * cor.causality));
    return items.empty() ? "" : sformat("_CORR({})", join(items, "_"));
}

std::string band_part(const ExportBand& band) {
    const bool limited = band.low_hz > 20 || band.high_hz < saturating_sub(band.nyquist_hz, 100);
    return limited ? sformat("_{}-{}Hz", band.low_hz, band.high_hz) : "";
}

} // namespace

std::string driver_export_name(const std::optional<std::string>& file_name, std::string fallback) {
    return file_name && !trim(*file_name).empty() ? *file_name : std::move(fallback);
}

std::string fir_export_file_stem(const ExportNameParts& parts) {
    // The name comes from a project file, and must not lead out of the export folder.
    std::string stem = safe_file_name(sformat("{}_{}taps_{}Hz", parts.name, parts.taps, parts.rate_label));
    if (parts.low_pass)
        stem += crossover_part("LP", *parts.low_pass);
    if (parts.high_pass)
        stem += crossover_part("HP", *parts.high_pass);
    if (parts.correction)
        stem += correction_part(*parts.correction, parts.range_mode);
    if (parts.band)
        stem += band_part(*parts.band);
    return stem;
}

std::string DistinctFileNames::claim(std::string name, std::optional<std::size_t> driver_index) {
    while (!taken_.insert(name).second)
        name.insert(std::min(name.rfind('.'), name.size()),
                    driver_index ? sformat("_{}", *driver_index + 1) : "_global");
    return name;
}

} // namespace korvel::io
