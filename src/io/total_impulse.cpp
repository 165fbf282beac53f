#include "io/total_impulse.h"

#include "base/files.h"
#include "base/log.h"
#include "base/system_words.h"
#include "io/finite_samples.h"
#include "io/fir_file.h"
#include "io/wav.h"

namespace korvel::io {

std::string total_impulse_file_name(std::uint32_t sample_rate, std::string_view extension) {
    return sformat("TotalIR_{}Hz.{}", sample_rate, extension);
}

PhraseResult<WrittenImpulse> write_total_impulse_txt(const project::Project& project, const engine::Totals& totals,
                                                     const std::filesystem::path& path, std::uint32_t sample_rate) {
    const dsp::Signal samples = engine::total_impulse_at(project, totals, sample_rate);
    if (const PhraseStatus finite = require_finite_samples(samples); !finite)
        return fail(finite.error());
    if (const Status written = write_file_atomically(path, decimal_samples(samples)); !written)
        return fail(system_phrase(written.error()));
    log::info("[KorvelApp::write_total_impulse_txt] Exported TXT: {} ({} samples @ {} Hz)", path, samples.size(),
              sample_rate);
    return WrittenImpulse{samples.size()};
}

PhraseResult<WrittenImpulse> write_total_impulse_wav(const project::Project& project, const engine::Totals& totals,
                                                     const std::filesystem::path& path, std::uint32_t sample_rate,
                                                     bool normalize) {
    dsp::Signal samples = engine::total_impulse_at(project, totals, sample_rate);
    const double gain = normalize ? peak_limiting_gain(samples) : 1.0;
    for (double& sample : samples)
        sample *= gain;
    if (const PhraseStatus written = write_wav_file(path, samples, {sample_rate}); !written)
        return fail(written.error());
    log::info("[KorvelApp::write_total_impulse_wav] Exported WAV: {} ({} samples @ {} Hz, norm {:.3})", path,
              samples.size(), sample_rate, gain);
    return WrittenImpulse{samples.size(), gain};
}

} // namespace korvel::io
