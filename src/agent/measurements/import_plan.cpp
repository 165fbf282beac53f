#include "agent/measurements/import_plan.h"

#include "agent/measurements/measurement_words.h"
#include "agent/tools/driver_lookup.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/ir_file.h"
#include "app/state/window_state.h"
#include "base/files.h"
#include "base/unicode.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <set>

namespace korvel::agent {
namespace {

using app::MeasurementAxis;
using engine::AnglePair;
using std::filesystem::path;

constexpr AnglePair on_axis{};
constexpr app::ValueRange import_rate_range_hz{app::min_import_rate_hz, app::max_import_rate_hz};

/// Where the files go.
struct Placement {
    std::optional<AnglePair> angles; ///< Over what a name says.
    std::optional<MeasurementAxis> unmarked_plane;
};

Result<std::vector<path>> read_file_list(const Json& files) {
    const std::span<const Json> names = files.string() ? std::span(&files, 1) : files.items();
    if (names.empty())
        return fail("files: a list of absolute paths to WAV, TXT, FRD, TMD, CLIO or Klippel NFS (VACS) files.");
    std::vector<path> paths;
    for (const Json& name : names) {
        if (!name.string() || name.string()->contains('\0'))
            return fail("files: {} is not a path.", name.text());
        paths.push_back(expand_home(trim(*name.string())));
    }
    return paths;
}

Placement read_placement(ParamReader& read) {
    const std::optional<MeasurementAxis> plane = read_plane(read, "plane");
    Placement placement;
    if (const std::optional<std::int32_t> angle = read.degrees("angle"))
        placement.angles = app::angles_on(plane.value_or(MeasurementAxis::Horizontal), *angle);
    placement.unmarked_plane = read_plane(read, "unmarked_plane").or_else([&] { return plane; });
    return placement;
}

Status fit_to_mode(Placement& placement, const project::Project& project, std::size_t file_count) {
    if (project.is_room_calibration()) {
        if (file_count > 1)
            return fail("Room Calibration keeps one measurement per position: import one file per position (driver).");
        if (placement.angles.value_or(on_axis) != on_axis)
            return fail("Room Calibration measures at the listening position: no angle.");
        placement.angles = on_axis;
    } else if (placement.angles && file_count > 1) {
        return fail("angle applies to a single file: with several, each file's name gives its angle (e.g. "
                    "name_H30.wav, name_V-15.frd, name@20.txt with unmarked_plane).");
    }
    return {};
}

Result<ImportEntry> place_file(const path& file, const Placement& placement) {
    if (!file.is_absolute())
        return fail("{}: not an absolute path", file);
    const Result<bool> found = regular_file_exists(file);
    if (!found)
        return fail("{}: {}", file, found.error());
    if (!*found)
        return fail("{}: no such file", file);
    if (!app::has_ir_extension(file))
        return fail("{}: not a WAV, TXT, FRD or TMD file", file);
    const io::BatchImportFile named = io::batch_import(file);
    if (!placement.angles && named.oblique)
        return fail("{}: an oblique angle (horizontal and vertical both non-zero) Korvel cannot place", named.name);
    const std::optional<AnglePair> angles =
        placement.angles ? placement.angles : app::named_angles(named, placement.unmarked_plane);
    if (!angles)
        return fail("{}: its name gives an angle ({}) but no plane: say unmarked_plane", named.name,
                    app::name_angle_text(named));
    return ImportEntry{file, named.name, *angles, named.is_klippel};
}

Result<std::vector<ImportEntry>> place_files(std::span<const path> files, const Placement& placement) {
    std::vector<ImportEntry> entries;
    std::vector<std::string> problems;
    bool has_klippel_axis = false;
    for (const path& file : files) {
        Result<ImportEntry> entry = place_file(file, placement);
        // A near-field scanner exports the point on the axis once with each orbit.
        if (!entry)
            problems.push_back(entry.error());
        else if (!(entry->is_klippel && entry->angles == on_axis && std::exchange(has_klippel_axis, true)))
            entries.push_back(std::move(*entry));
    }
    if (!problems.empty())
        return nothing_imported(problems);

    std::set<AnglePair> taken;
    for (const ImportEntry& entry : entries) {
        if (!taken.insert(entry.angles).second)
            return fail("Nothing imported: two files go to the same angle ({}), {} among them. Give each file its "
                        "angle in its name (_H30, _V-15, @20).",
                        angle_label(entry.angles), entry.name);
    }
    std::ranges::stable_partition(entries, [](const ImportEntry& entry) { return entry.angles == on_axis; });
    return entries;
}

/// True for a roll-off, false for a constant level.
std::optional<bool> read_roll_off(ParamReader& read, std::string_view key) {
    const std::optional<std::string> given = read.text(key);
    if (!given)
        return std::nullopt;
    const std::string word = to_lower(*given);
    if (word != "constant" && word != "roll_off" && word != "rolloff")
        return read.refuse(fail(R"(frd.{} "{}": "constant" or "roll_off".)", key, word));
    return word != "constant";
}

Status read_frd_settings(ImportPlan& plan, const Json& frd, const project::Driver& driver) {
    if (frd.is_null())
        return {};
    if (!frd.object())
        return fail(R"(frd: an object, e.g. {"sample_rate_hz": 48000, "minimum_phase": false}.)");
    ParamReader read(frd, wording::measurements);
    const app::FrdConversionOptions usual = app::default_frd_options(driver);
    plan.frd_sample_rate_hz = read.number("sample_rate_hz", import_rate_range_hz, " Hz");
    plan.frd = {.sample_rate = plan.frd_sample_rate_hz.value_or(usual.sample_rate),
                .delay_ms = read.number("delay_ms", {0.0, app::max_frd_delay_ms}, " ms").value_or(usual.delay_ms),
                .dc_roll_off = read_roll_off(read, "low_extrapolation").value_or(usual.dc_roll_off),
                .hf_roll_off = read_roll_off(read, "high_extrapolation").value_or(usual.hf_roll_off),
                .minimum_phase = read.flag("minimum_phase").value_or(usual.minimum_phase)};
    plan.timing_removed = read.flag("timing_removed");
    return read.failed() ? read.refusal() : Status();
}

} // namespace

Result<ImportPlan> plan_import(const MeasurementToolCall& call) {
    const MeasurementToolsSlice& slice = call.slice;
    const project::Project& project = slice.project;
    ParamReader read(call.params, wording::measurements);
    const std::optional<std::size_t> index = read.take(resolve_driver_param(project, call.params));
    const std::optional<std::vector<path>> files = read.take(read_file_list(read["files"]));
    if (read.failed())
        return read.refusal();
    if (ir_window_is_busy(slice.windows, slice.ir_sessions, *index))
        return fail("{} is being measured, or waits for the user in its IR Management window: import once it is done.",
                    driver_label(project, *index));

    ImportPlan plan{.driver_index = *index};
    Placement placement = read_placement(read);
    plan.txt_sample_rate_hz = read.number("txt_sample_rate_hz", import_rate_range_hz, " Hz");
    plan.keep_low_level = read.flag("keep_low_level").value_or(slice.settings.always_keep_low_snr_measurements);
    read.check(fit_to_mode(placement, project, files->size()));
    if (read.failed())
        return read.refusal();

    std::optional<std::vector<ImportEntry>> entries = read.take(place_files(*files, placement));
    read.check(read_frd_settings(plan, read["frd"], project.speakers[*index]));
    if (read.failed())
        return read.refusal();
    plan.entries = std::move(*entries);
    return plan;
}

Failure nothing_imported(std::span<const std::string> reasons) {
    return fail("Nothing imported:\n- {}", join(reasons, "\n- "));
}

} // namespace korvel::agent
