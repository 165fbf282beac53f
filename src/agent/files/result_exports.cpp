#include "agent/files/export_params.h"
#include "agent/files/file_tools.h"
#include "agent/tools/change.h"
#include "base/files.h"
#include "base/system_words.h"
#include "dsp/signal/units.h"
#include "engine/engine.h"
#include "io/report/pdf_report.h"
#include "io/report/text_report.h"
#include "io/total_impulse.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <cmath>

namespace korvel::agent {
namespace {

using std::filesystem::path;

Status require_total_ir(const engine::Engine& engine) {
    if (engine.totals().tot_spk.ir.empty())
        return fail("There is no predicted total impulse response: load or measure the impulse responses first.");
    return {};
}

Result<std::uint32_t> sample_rate_near(double rate_hz) {
    std::vector<std::string> offered;
    for (const std::uint32_t rate : project::sample_rates) {
        if (std::abs(rate - rate_hz) < 0.5)
            return rate;
        offered.push_back(sformat("{}", rate));
    }
    return fail("sample_rate_hz {}: one of {}.", rate_hz, join(offered, ", "));
}

Reply write_total_ir_txt(const project::Project& project, const engine::Engine& engine, const path& file,
                         std::uint32_t rate) {
    const PhraseResult<io::WrittenImpulse> written = io::write_total_impulse_txt(project, engine.totals(), file, rate);
    if (!written)
        return fail("The export failed: {}", written.error().en);
    return sformat("Exported the predicted total impulse response as text, one sample per line ({} samples at {} Hz, "
                   "not normalised): {}",
                   written->samples, rate, file);
}

Reply write_total_ir_wav(const project::Project& project, const engine::Engine& engine, const path& file,
                         std::uint32_t rate, bool normalize) {
    const PhraseResult<io::WrittenImpulse> written =
        io::write_total_impulse_wav(project, engine.totals(), file, rate, normalize);
    if (!written)
        return fail("The export failed: {}", written.error().en);
    const std::string scaling = written->gain < 1.0
                                    ? sformat("scaled by {:.1} dB to a peak of 1", dsp::amplitude_to_db(written->gain))
                                    : "at its own level";
    return sformat("Exported the predicted total impulse response as a 32-bit float WAV ({} samples at {} Hz, {}): {}",
                   written->samples, rate, scaling, file);
}

Reply write_report(const project::Project& project, const path& file, bool pdf) {
    const PhraseStatus written = pdf ? io::generate_pdf_report(project, file)
                                     : in_systems_words(write_file_atomically(file, io::build_text_report(project)));
    if (!written)
        return fail("The report could not be written: {}", written.error().en);
    return sformat("Exported the detailed report ({}): {}", pdf ? "PDF" : "text", file);
}

/// Asks, if need be, and writes the total impulse response, which must be computed.
ToolOutcome ask_for_total_ir(const FileToolCall& call) {
    const FileToolsSlice& slice = call.slice;
    ParamReader read(call.params, wording::files);
    read.check(require_total_ir(slice.engine));
    const std::string type = read_file_type(read, "wav", "txt");
    const std::optional<double> rate_hz = read.number("sample_rate_hz");
    const std::optional<std::uint32_t> rate =
        rate_hz ? read.take(sample_rate_near(*rate_hz)) : slice.project.sample_rate();
    const std::optional<bool> normalize = read.flag("normalize");
    if (read.failed())
        return read.refusal();
    if (type == "txt" && normalize == true)
        return fail("The TXT is never normalised: normalize applies to the WAV.");
    const std::optional<path> file = export_path(read, slice.session, io::total_impulse_file_name(*rate, type));
    if (read.failed())
        return read.refusal();

    const bool scaled = normalize.value_or(slice.settings.export_total_ir_normalize);
    return export_one_file(call, *file, [=] {
        // The user may have edited the project while the question was up.
        return once_committed(slice.commits, [=]() -> ToolOutcome {
            if (const Status present = require_total_ir(slice.engine); !present)
                return fail(present.error());
            return type == "txt" ? write_total_ir_txt(slice.project, slice.engine, *file, *rate)
                                 : write_total_ir_wav(slice.project, slice.engine, *file, *rate, scaled);
        });
    });
}

} // namespace

ToolOutcome export_total_ir(const FileToolCall& call) {
    return ask_for_total_ir(call);
}

ToolOutcome export_report(const FileToolCall& call) {
    const project::Project& project = call.slice.project;
    if (project.is_room_calibration())
        return fail("The detailed report is for loudspeakers: Korvel does not offer it in Room Calibration.");
    ParamReader read(call.params, wording::files);
    const std::string type = read_file_type(read, "txt", "pdf");
    const std::optional<path> file = export_path(read, call.slice.session, "Korvel report." + type);
    if (read.failed())
        return read.refusal();
    return export_one_file(call, *file, [=, &project, commits = call.slice.commits] {
        return once_committed(commits,
                              [=, &project]() -> ToolOutcome { return write_report(project, *file, type == "pdf"); });
    });
}

} // namespace korvel::agent
