#include "agent/curves/measured_angles.h"
#include "agent/files/export_params.h"
#include "agent/files/file_tools.h"
#include "agent/tools/driver_lookup.h"
#include "app/measurements/ir_export.h"
#include "io/export_name.h"
#include "project/project.h"

namespace korvel::agent {
namespace {

using engine::AnglePair;
using project::MeasuredInput;
using std::filesystem::path;

/// One file to write.
struct MeasurementFile {
    AnglePair angles;
    app::IrExportOptions options;
    path file;
};

/// What the call insists on, or rules out.
struct WantedParts {
    bool distortion = false;
    std::optional<bool> spliced;
};

using Measurements = std::vector<const MeasuredInput*>;

Measurements with_data(const project::Driver& driver) {
    Measurements measured;
    for (const MeasuredInput& measurement : driver.measurements) {
        if (!measurement.raw_spk_ir.empty())
            measured.push_back(&measurement);
    }
    return measured;
}

Result<Measurements> every_measurement(const project::Driver& driver, std::string_view label) {
    Measurements measured = with_data(driver);
    if (measured.empty())
        return fail("{} has no measurement to export.", label);
    return measured;
}

std::string direction_text(AnglePair angles) {
    return sformat("H{}° V{}°", angles.horizontal, angles.vertical);
}

std::string directions_held(const project::Driver& driver) {
    std::vector<std::string> held;
    for (const MeasuredInput* measurement : with_data(driver))
        held.push_back(sformat("H{} V{}", measurement->horizontal_angle, measurement->vertical_angle));
    return held.empty() ? "" : sformat(": it has {}", join(held, ", "));
}

Result<Measurements> one_measurement(ParamReader& read, const project::Driver& driver, std::string_view label,
                                     const WantedParts& wanted) {
    const AnglePair angles = read_angle_params(read).value_or(AnglePair{});
    const std::string direction = direction_text(angles);
    const MeasuredInput* measurement = driver.find_measurement(angles.horizontal, angles.vertical);
    if (!measurement || measurement->raw_spk_ir.empty())
        return fail("{} has no measurement at {}{}.", label, direction, directions_held(driver));
    if (wanted.spliced == true && measurement->spliced_ir.empty())
        return fail("{}'s measurement at {} has no near-field splice: export the raw capture (spliced false).", label,
                    direction);
    if (wanted.distortion && measurement->dist_spk_ir.empty())
        return fail("{}'s measurement at {} has no distortion tail (only Korvel's own sweeps keep one).", label,
                    direction);
    return Measurements{measurement};
}

/// Gives the kind of what was written.
Result<std::string> write_measurement(const project::Driver& driver, const MeasurementFile& target) {
    const MeasuredInput* measurement = driver.find_measurement(target.angles.horizontal, target.angles.vertical);
    if (!measurement || measurement->raw_spk_ir.empty())
        return fail("the measurement is gone");
    if (const PhraseStatus written = app::write_ir_file(target.file, driver, *measurement, target.options); !written)
        return fail(written.error().en);
    const app::IrExportOptions applied = target.options.applied_to(*measurement);
    return sformat("{}{}", applied.spliced ? "spliced" : "raw", applied.with_distortion ? ", with distortion" : "");
}

Reply write_measurements(const project::Project& project, std::uint64_t uid, std::span<const MeasurementFile> targets) {
    const Result<std::size_t> index = find_driver_again(project, uid);
    if (!index)
        return fail(index.error());
    const project::Driver& driver = project.speakers[*index];
    std::vector<std::string> written;
    std::vector<std::string> not_written;
    for (const MeasurementFile& target : targets) {
        if (const Result<std::string> kind = write_measurement(driver, target))
            written.push_back(sformat("- {} ({}): {}", direction_text(target.angles), *kind, target.file));
        else
            not_written.push_back(sformat("- {}: {}", direction_text(target.angles), kind.error()));
    }
    const bool as_text = targets.front().options.format == app::IrFileFormat::Txt;
    const std::string_view kind = as_text ? "text" : "32-bit float WAV";
    if (not_written.empty()) {
        return sformat("Exported {} of {}'s measurement{} as {} ({} Hz):\n{}", written.size(),
                       driver_label(project, *index), plural_ending(written.size()), kind, driver.init_fs,
                       join(written, "\n"));
    }
    // Some files are missing: a caller that takes this for a success would go on with an incomplete set.
    std::string answer = sformat("Only {} of the {} measurement files of {} were written, as {} ({} Hz).",
                                 written.size(), targets.size(), driver_label(project, *index), kind, driver.init_fs);
    if (!written.empty())
        sformat_to(answer, "\n\nWritten:\n{}", join(written, "\n"));
    sformat_to(answer, "\n\nNot written:\n{}", join(not_written, "\n"));
    return fail(answer);
}

} // namespace

ToolOutcome export_measurement(const FileToolCall& call) {
    const project::Project& project = call.slice.project;
    ParamReader read(call.params, wording::files);
    const std::optional<std::size_t> index = read.take(resolve_driver_param(project, call.params));
    const bool all = read.flag("all").value_or(false);
    if (all)
        read.refuse_unused({"horizontal_angle", "vertical_angle"}, "all exports the measurements of every angle.");
    const auto format = read_file_type(read, "wav", "txt") == "txt" ? app::IrFileFormat::Txt : app::IrFileFormat::Wav;
    WantedParts wanted{.distortion = read.flag("distortion").value_or(false)};
    if (wanted.distortion && format == app::IrFileFormat::Txt)
        read.refuse(fail("The distortion is exported in WAV only, as in the IR window (its TXT export is off with "
                         "Include distortion)."));
    wanted.spliced = read.flag("spliced");
    const std::optional<path> folder = export_folder(read, call.slice.session);
    if (read.failed())
        return read.refusal();

    const project::Driver& driver = project.speakers[*index];
    const std::string label = driver_label(project, *index);
    const std::optional<Measurements> chosen =
        read.take(all ? every_measurement(driver, label) : one_measurement(read, driver, label, wanted));
    if (read.failed())
        return read.refusal();

    const app::IrExportOptions options{format, wanted.spliced.value_or(true), wanted.distortion};
    io::DistinctFileNames distinct;
    std::vector<std::string> names;
    std::vector<MeasurementFile> targets;
    for (const MeasuredInput* measurement : *chosen) {
        names.push_back(distinct.claim(app::export_file_name(project, *index, *measurement, options), index));
        targets.push_back({engine::angles_of(*measurement), options.applied_to(*measurement), *folder / names.back()});
    }
    return ask_before_overwriting(call.client, *folder, names, [&project, uid = driver.uid, targets] {
        return write_measurements(project, uid, targets);
    });
}

} // namespace korvel::agent
