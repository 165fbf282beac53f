#include "agent/measurements/import_plan.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/korvel_app.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/storing.h"
#include "base/numeric.h"
#include "base/overloaded.h"

namespace korvel::agent {
namespace {

/// In the order of `ImportKind`.
constexpr std::array<std::string_view, 6> kind_words{"Wav", "Tmd", "Clio", "Frd", "Txt", "Klippel"};

/// What became of the files, a line each.
struct ImportReport {
    std::vector<std::string> imported;
    std::vector<std::string> not_imported;
    std::vector<std::string> warnings;
    bool has_frd = false;
    bool has_frd_without_phase = false;
};

std::string import_check_text(const app::ImportRefusal& refusal) {
    return std::visit(
        Overloaded{
            [](const app::OtherSampleRate& rates) {
                return sformat("at {} Hz while the driver's other measurements are at {} Hz: a driver's measurements "
                               "share one sample rate",
                               rates.import_rate, rates.driver_rate);
            },
            [](const app::InvalidSamples&) { return std::string("invalid (NaN or infinite) samples"); },
            [](const app::LatePeak& late) {
                return sformat(
                    "main peak at {:.1} ms (more than 200 ms of delay): export it with less delay before the peak",
                    late.peak_ms);
            }},
        refusal);
}

/// An earlier file of the call may have set the driver's rate, which is then the default of the next ones.
app::FrdConversionOptions frd_options(const ImportPlan& plan, const project::Driver& driver) {
    const app::FrdConversionOptions usual = app::default_frd_options(driver);
    app::FrdConversionOptions options = plan.frd.value_or(usual);
    options.sample_rate = plan.frd_sample_rate_hz.value_or(usual.sample_rate);
    return options;
}

Result<app::ImportedIr> load_entry(const ImportPlan& plan, const ImportEntry& entry, const project::Driver& driver) {
    Result<app::ImportedIr> ir = app::apply_imported_ir(entry.path, entry.name, frd_options(plan, driver));
    if (!ir || ir->sample_rate != 0)
        return ir;
    if (!plan.txt_sample_rate_hz)
        return fail("a TXT impulse response without its sample rate: give txt_sample_rate_hz");
    ir->sample_rate = saturate_cast<std::size_t>(*plan.txt_sample_rate_hz);
    return ir;
}

Status import_entry(const ImportPlan& plan, const ImportEntry& entry, project::Driver& driver, ImportReport& report) {
    const Result<app::ImportedIr> ir = load_entry(plan, entry, driver);
    if (!ir)
        return fail(ir.error());
    const auto checked = app::check_imported_measurement(driver, entry.angles, *ir);
    if (!checked)
        return fail(import_check_text(checked.error()));
    if (checked->low_level_db && !plan.keep_low_level)
        return fail("low level ({:.1} dB, under -25 dB: a poor signal-to-noise ratio). Import it again with "
                    "keep_low_level: true if the user wants it anyway",
                    *checked->low_level_db);

    if (checked->low_level_db)
        report.warnings.push_back(sformat("{}: low level ({:.1} dB), kept", entry.name, *checked->low_level_db));
    if (checked->late_peak_ms)
        report.warnings.push_back(
            sformat("{}: main peak at {:.1} ms (over 20 ms): large phase rotations; a timing reference avoids them",
                    entry.name, *checked->late_peak_ms));
    if (ir->read_without_phase)
        report.warnings.push_back(sformat("{}: {}", entry.name, app::no_phase_notice.en));
    app::apply_import_truncation(driver, entry.angles, *ir);
    report.has_frd |= ir->kind == app::ImportKind::Frd;
    report.has_frd_without_phase |= ir->read_without_phase;
    report.imported.push_back(sformat("{} → {} ({}, {} Hz)", entry.name, angle_label(entry.angles),
                                      kind_words.at(static_cast<std::size_t>(ir->kind)), ir->sample_rate));
    return {};
}

std::string import_answer(const project::Project& project, std::size_t index, const ImportReport& report) {
    const project::Driver& driver = project.speakers[index];
    std::string answer =
        sformat("Imported into {}:\n- {}", driver_label(project, index), join(report.imported, "\n- "));
    if (!report.not_imported.empty())
        sformat_to(answer, "\n\nNot imported:\n- {}", join(report.not_imported, "\n- "));
    if (!report.warnings.empty())
        sformat_to(answer, "\n\nWarnings:\n- {}", join(report.warnings, "\n- "));
    if (report.has_frd)
        sformat_to(answer, "\n\nFRD timing: {}.",
                   driver.timing_rebuilt ? "rebuilt from the enclosure (the files carry no time of flight)"
                                         : "as in the files");
    return answer + sformat("\n\nThe driver now has {}.", measurement_summary(driver));
}

} // namespace

ToolOutcome import_measurements(const ToolCall& call) {
    const Result<ImportPlan> plan = plan_import(call);
    if (!plan)
        return fail(plan.error());

    project::Project& project = call.app.project;
    project::Driver& driver = project.speakers[plan->driver_index];
    ImportReport report;
    for (const ImportEntry& entry : plan->entries) {
        if (const Status imported = import_entry(*plan, entry, driver, report); !imported)
            report.not_imported.push_back(sformat("{}: {}", entry.name, imported.error()));
    }
    if (report.imported.empty())
        return nothing_imported(report.not_imported);

    if (report.has_frd)
        driver.timing_rebuilt =
            plan->timing_removed.value_or(driver.timing_rebuilt) || (plan->frd && plan->frd->minimum_phase);
    app::mark_measurements_changed(call.app);
    const ChangeText label = driver_change_label(project, plan->driver_index);
    ChangeText what = change_text("Import of {0} measurement(s) into {1}", "Import de {0} mesure(s) dans {2}",
                                  report.imported.size(), label.english, label.users);
    if (report.has_frd_without_phase)
        what = join_changes(std::array{what, change_text(app::no_phase_notice)}, ": ");
    announce_assistant_change(call.app, call.client, what);
    return import_answer(project, plan->driver_index, report);
}

} // namespace korvel::agent
