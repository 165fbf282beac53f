#include "agent/measurements/import_plan.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/file_reading.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/ir_session.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/storing.h"
#include "base/numeric.h"
#include "base/overloaded.h"
#include "project/limits.h"

namespace korvel::agent {
namespace {

/// In the order of `ImportKind`.
constexpr std::array<std::string_view, 6> kind_words{"Wav", "Tmd", "Clio", "Frd", "Txt", "Klippel"};

/// What became of the files, a line each.
struct ImportReport {
    std::vector<std::string> imported;
    std::vector<std::string> not_imported;
    std::vector<std::string> unchanged; ///< The very measurements that were there, left as they were.
    std::vector<std::string> warnings;
    bool has_frd = false;
    bool has_frd_without_phase = false;
};

/// An earlier file of the call may have set the driver's rate, which is then the default of the next ones.
app::FrdConversionOptions frd_options(const ImportPlan& plan, const app::FrdConversionOptions& usual) {
    app::FrdConversionOptions options = plan.frd.value_or(usual);
    options.sample_rate = plan.frd_sample_rate_hz.value_or(usual.sample_rate);
    return options;
}

Result<app::ImportedIr> load_entry(const ImportPlan& plan, const ImportEntry& entry,
                                   const app::FrdConversionOptions& options) {
    PhraseResult<app::ImportedIr> ir = app::apply_imported_ir(entry.path, entry.name, options);
    if (!ir)
        return fail(ir.error().en);
    if (ir->sample_rate != 0)
        return std::move(*ir);
    if (!plan.txt_sample_rate_hz)
        return fail("a TXT impulse response without its sample rate: give txt_sample_rate_hz");
    ir->sample_rate = saturate_cast<std::size_t>(*plan.txt_sample_rate_hz);
    return std::move(*ir);
}

/// The files of a call, read off the interface thread in their order.
struct PlanReading {
    std::vector<Result<app::ImportedIr>> irs;
    std::vector<app::FrdConversionOptions> read_with;
};

/// Reads as storing them will go: the first file that a driver without measurements takes gives it its rate.
PlanReading read_entries(const ImportPlan& plan, app::FrdConversionOptions usual, bool driver_has_rate) {
    PlanReading reading;
    for (const ImportEntry& entry : plan.entries) {
        const app::FrdConversionOptions options = frd_options(plan, usual);
        reading.read_with.push_back(options);
        const Result<app::ImportedIr>& ir = reading.irs.emplace_back(load_entry(plan, entry, options));
        if (!driver_has_rate && ir) {
            usual.sample_rate = static_cast<double>(ir->sample_rate);
            driver_has_rate = true;
        }
    }
    return reading;
}

/// What became of the length of a stored response, when anything of it was cut.
std::optional<std::string> cut_text(const app::StoredLength& length, std::size_t sample_rate) {
    if (!length.cut())
        return std::nullopt;
    const auto fs = static_cast<double>(sample_rate);
    return sformat("cut from {:.3} s to {:.3} s (a loudspeaker's response is kept up to its last sample above -60 dB "
                   "under its peak, from 0.5 s to at most 2 s after it)",
                   static_cast<double>(length.imported) / fs, static_cast<double>(length.kept) / fs);
}

/// The driver's timing after the call's frequency responses.
bool frd_timing_rebuilt(const ImportPlan& plan, const project::Driver& driver) {
    return plan.timing_removed.value_or(driver.timing_rebuilt) || (plan.frd && plan.frd->minimum_phase);
}

Status import_entry(const ImportPlan& plan, const ImportEntry& entry, Result<app::ImportedIr> ir,
                    project::Driver& driver, app::ResponseUse use, ImportReport& report) {
    // The driver may have taken another rate than the reading foresaw.
    if (ir && ir->kind == app::ImportKind::Frd && ir.value().sample_rate != 0) {
        const app::FrdConversionOptions options = frd_options(plan, app::default_frd_options(driver));
        if (options.sample_rate != static_cast<double>(ir->sample_rate))
            ir = load_entry(plan, entry, options);
    }
    if (!ir)
        return fail(ir.error());
    const auto checked = app::check_imported_measurement(driver, entry.angles, *ir, use);
    if (!checked)
        return fail(import_refusal_text(checked.error()));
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
    if (checked->channels)
        report.warnings.push_back(
            sformat("{}: {} channels, the first (left) one read", entry.name, *checked->channels));
    if (ir->read_without_phase)
        report.warnings.push_back(sformat("{}: {}", entry.name, app::no_phase_notice.en));
    const bool removes_dc = use == app::ResponseUse::RoomPosition && checked->dc_offset;
    if (removes_dc)
        report.warnings.push_back(sformat("{}: a DC offset {:.1} dB under the main peak, removed", entry.name,
                                          -checked->dc_offset->level_db));
    else if (checked->dc_offset)
        report.warnings.push_back(sformat("{}: a DC offset {:.1} dB under the main peak (the bass and the step "
                                          "response read it): remove it before importing",
                                          entry.name, -checked->dc_offset->level_db));
    const app::StoredLength length =
        app::apply_import_truncation(driver, entry.angles, *ir, use, removes_dc ? checked->dc_offset->amplitude : 0.0);
    // The same frequency response read with another timing changes what the measurement is.
    const bool retimed = ir->kind == app::ImportKind::Frd && frd_timing_rebuilt(plan, driver) != driver.timing_rebuilt;
    if (length.unchanged() && !retimed) {
        report.unchanged.push_back(sformat("{} → {}", entry.name, angle_label(entry.angles)));
        return {};
    }
    if (const std::optional<std::string> cut = cut_text(length, ir->sample_rate))
        report.warnings.push_back(sformat("{}: {}", entry.name, *cut));
    if (length.replaced() || length.unchanged())
        report.warnings.push_back(sformat("{}: replaces the {} measurement that was there (undo brings it back)",
                                          entry.name, angle_label(entry.angles)));
    report.has_frd |= ir->kind == app::ImportKind::Frd;
    report.has_frd_without_phase |= ir->read_without_phase;
    report.imported.push_back(sformat("{} → {} ({}, {} Hz)", entry.name, angle_label(entry.angles),
                                      kind_words.at(static_cast<std::size_t>(ir->kind)), ir->sample_rate));
    return {};
}

/// The files that held the very measurements that were there, which were left as they were.
std::string unchanged_text(std::span<const std::string> unchanged) {
    return sformat("Unchanged, the same as the measurements that were there:\n- {}", join(unchanged, "\n- "));
}

std::string import_answer(const project::Project& project, std::size_t index, const ImportReport& report) {
    const project::Driver& driver = project.speakers[index];
    std::string answer =
        sformat("Imported into {}:\n- {}", driver_label(project, index), join(report.imported, "\n- "));
    if (!report.unchanged.empty())
        sformat_to(answer, "\n\n{}", unchanged_text(report.unchanged));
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

/// Where an import stands: its answer, or the change that waits for the rebuild at the project's rate.
struct ImportOutcome {
    std::optional<Reply> reply;
    std::optional<Follow> stored;
};

/// Stores what was read into the driver. The measurements are then rebuilt, and resampled, by the engine's jobs off
/// the interface's thread; the answer follows once they are.
void store_entries(const MeasurementToolsSlice& slice, const std::string& client, const ImportPlan& plan,
                   PlanReading reading, ImportOutcome& outcome) {
    project::Project& project = slice.project;
    project::Driver& driver = project.speakers[plan.driver_index];
    // Its window's account of an earlier import would read as this one's.
    slice.ir_sessions[plan.driver_index].import_began();
    ImportReport report;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ImportEntry& entry = plan.entries[i];
        if (const Status imported =
                import_entry(plan, entry, std::move(reading.irs[i]), driver, app::response_use(project), report);
            !imported)
            report.not_imported.push_back(sformat("{}: {}", entry.name, imported.error()));
    }
    if (report.imported.empty()) {
        if (report.not_imported.empty())
            outcome.reply =
                sformat("Nothing changed, so there is nothing to undo.\n\n{}", unchanged_text(report.unchanged));
        else if (report.unchanged.empty())
            outcome.reply = nothing_imported(report.not_imported);
        else
            outcome.reply = fail("Nothing imported:\n- {}\n\n{}", join(report.not_imported, "\n- "),
                                 unchanged_text(report.unchanged));
        return;
    }

    if (report.has_frd)
        driver.timing_rebuilt = frd_timing_rebuilt(plan, driver);
    const project::Change changed = app::mark_measurements_changed({project, slice.settings});
    const ChangeText label = driver_change_label(project, plan.driver_index);
    ChangeText what = change_text("Import of {0} measurement(s) into {1}", "Import de {0} mesure(s) dans {2}",
                                  report.imported.size(), label.english, label.users);
    if (report.has_frd_without_phase)
        what = join_changes(std::array{what, change_text(app::no_phase_notice)}, ": ");
    outcome.stored = follow_assistant_change(
        slice.change(), client, std::move(what), changed,
        driver_answer(project, plan.driver_index, [&project, report = std::move(report)](std::size_t found) {
            return import_answer(project, found, report);
        }));
}

} // namespace

ToolOutcome import_measurements(const MeasurementToolCall& call) {
    Result<ImportPlan> plan = plan_import(call);
    if (!plan)
        return fail(plan.error());

    const MeasurementToolsSlice& slice = call.slice;
    const project::Driver& driver = slice.project.speakers[plan->driver_index];
    const auto outcome = std::make_shared<ImportOutcome>();
    const std::size_t count = plan->entries.size();
    Phrase subject = count == 1 ? Phrase::same(plan->entries.front().name) : phrase("{} files", "{} fichiers", count);
    const auto read = [plan = *plan, usual = app::default_frd_options(driver), has_rate = app::has_ir(driver)] {
        return read_entries(plan, usual, has_rate);
    };
    const auto store = [outcome, slice, plan = *plan, uid = driver.uid, client = call.client](PlanReading reading) {
        const std::vector<project::Driver>& drivers = slice.project.speakers;
        if (plan.driver_index >= drivers.size() || drivers[plan.driver_index].uid != uid)
            outcome->reply = fail("Nothing imported: the driver was removed while its files were read.");
        else
            store_entries(slice, client, plan, std::move(reading), *outcome);
    };
    if (const PhraseStatus started = slice.reading.start(std::move(subject), slice.wake_up, read, store); !started)
        return fail(started.error().en);
    return Follow{
        [outcome](Duration elapsed) { return outcome->stored ? outcome->stored->poll(elapsed) : outcome->reply; }};
}

} // namespace korvel::agent
