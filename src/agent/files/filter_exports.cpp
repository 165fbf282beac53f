#include "agent/files/export_params.h"
#include "agent/files/file_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/exports/export_dialogs.h"
#include "base/function_ref.h"
#include "base/unicode.h"
#include "engine/engine.h"
#include "io/convolver.h"
#include "io/export_name.h"
#include "io/fir_export.h"
#include "io/iir_export.h"
#include "project/project.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using std::filesystem::path;

bool is_among(std::string_view word, std::span<const std::string_view> names) {
    return std::ranges::any_of(names,
                               [&](std::string_view name) { return normalize_token(name) == normalize_token(word); });
}

/// Gives each item a file of its own, and returns their names.
template <class Item>
std::vector<std::string> claim_file_names(std::vector<Item>& items) {
    io::DistinctFileNames distinct;
    std::vector<std::string> names;
    for (Item& item : items) {
        item.file_name = distinct.claim(item.file_name, item.driver_index);
        names.push_back(item.file_name);
    }
    return names;
}

Result<io::FirExportFormat> fir_format_named(std::string_view word) {
    std::vector<std::string> offered;
    for (const io::FirExportFormat& format : io::fir_export_formats()) {
        if (normalize_token(format.name) == normalize_token(word) || is_among(word, format.aliases))
            return format;
        offered.push_back(sformat("{} ({})", format.aliases.front(), format.name));
    }
    return fail("format {}: one of {}.", word, join(offered, ", "));
}

/// Which FIR filters are asked for; what is not said is left to the project. The drivers are kept by their `uid`,
/// as the project may change while their filters are computed.
struct FirSelection {
    std::optional<std::vector<std::uint64_t>> driver_uids;
    std::optional<bool> global;
};

std::optional<std::vector<std::uint64_t>> read_drivers(ParamReader& read, const project::Project& project) {
    if (!read.given("drivers"))
        return std::nullopt;
    if (!read["drivers"].array())
        return read.refuse(fail("drivers {}: a list of drivers (numbers from 1, or names).", read["drivers"].text()));
    std::vector<std::uint64_t> uids;
    for (const Json& name : read["drivers"].items()) {
        if (const std::optional<std::size_t> index = read.take(resolve_driver(project, name)))
            uids.push_back(project.speakers[*index].uid);
    }
    return uids;
}

/// Where the drivers of a selection are now.
Result<std::vector<std::size_t>> find_drivers_again(const project::Project& project,
                                                    std::span<const std::uint64_t> uids) {
    std::vector<std::size_t> indices;
    for (const std::uint64_t uid : uids) {
        const Result<std::size_t> index = find_driver_again(project, uid);
        if (!index)
            return fail(index.error());
        indices.push_back(*index);
    }
    return indices;
}

Status keep_drivers(std::vector<io::FirExportItem>& items, const project::Project& project,
                    std::span<const std::size_t> wanted) {
    if (project.is_room_calibration())
        return fail("In Room Calibration there are no drivers' filters, only the global correction.");
    for (const std::size_t index : wanted) {
        if (std::ranges::none_of(items, [&](const io::FirExportItem& item) { return item.driver_index == index; }))
            return fail("{} has no FIR filter to export (it is off, or none of its FIR filters is on).",
                        driver_label(project, index));
    }
    std::erase_if(items,
                  [&](const io::FirExportItem& item) { return std::ranges::count(wanted, *item.driver_index) == 0; });
    return {};
}

Result<std::vector<io::FirExportItem>> select_fir_items(const project::Project& project, const engine::Engine& engine,
                                                        const FirSelection& selection,
                                                        const io::FirExportFormat& format) {
    std::vector<io::FirExportItem> items = io::export_driver_fir_filters(project, format);
    if (selection.driver_uids) {
        const Result<std::vector<std::size_t>> drivers = find_drivers_again(project, *selection.driver_uids);
        if (!drivers)
            return fail(drivers.error());
        if (const Status kept = keep_drivers(items, project, *drivers); !kept)
            return fail(kept.error());
    }
    if (selection.global.value_or(!selection.driver_uids)) {
        if (auto global = io::global_fir_export_item(project, engine.totals(), format))
            items.push_back(std::move(*global));
        else if (selection.global == true)
            return fail("There is no global FIR correction to export.");
    }
    if (items.empty())
        return fail("There is no FIR filter to export.");
    return items;
}

/// A failure, which says what was written before it, if anything: `so_far` is a heading, and a line for each file.
Failure partly_written(std::string failure, const std::string& so_far) {
    if (so_far.contains('\n'))
        sformat_to(failure, "\n\nWritten before that: {}", so_far);
    return fail(failure);
}

/// What files of filters alone leave to set in the DSP for the drivers that `concerns` keeps, as a paragraph of the
/// reply; empty when nothing is.
std::string settings_left_to_set(const project::Project& project,
                                 FunctionRef<bool(const io::SettingsLeftToSet&)> concerns) {
    std::vector<std::string> lines;
    for (const io::SettingsLeftToSet& left : io::settings_left_to_set(project)) {
        if (concerns(left))
            lines.push_back(sformat("\n- {}", left.line.en));
    }
    if (lines.empty())
        return "";
    return "\n\nLeft to set by hand in the DSP (the sum on screen includes it; the files hold the filters alone):" +
           join(lines, "");
}

/// The same for FIR files: the drivers exported, and those that play no FIR, which no FIR file holds.
std::string settings_left_to_set(const project::Project& project, std::span<const io::FirExportItem> items) {
    return settings_left_to_set(project, [&](const io::SettingsLeftToSet& left) {
        return !left.plays_fir || std::ranges::find(items, std::optional(left.driver_index),
                                                    &io::FirExportItem::driver_index) != items.end();
    });
}

Reply write_fir_items(std::span<const io::FirExportItem> items, const path& folder, const io::FirExportFormat& format,
                      const std::string& left_to_set) {
    std::string answer = sformat("Exported as {} (taps include the export padding):", format.name);
    for (const io::FirExportItem& item : items) {
        const path file = folder / item.file_name;
        if (const PhraseStatus written = io::write_fir_file(file, item.coefficients, format, item.info); !written)
            return partly_written(sformat("{} could not be written to {}: {}", item.label, file, written.error().en),
                                  answer);
        sformat_to(answer, "\n- {} ({} taps): {}", item.label, item.coefficients.size(), file);
    }
    return answer + left_to_set;
}

ToolOutcome export_fir(const FileToolCall& call, ParamReader& read, const path& folder) {
    const project::Project& project = call.slice.project;
    const std::optional<std::string> word = read_given_text(read, "format");
    const std::optional<io::FirExportFormat> format =
        word ? read.take(fir_format_named(*word)) : io::fir_export_format(project.fmt_type_idx);
    const FirSelection selection{read_drivers(read, project), read.flag("global")};
    if (read.failed())
        return read.refusal();

    Result<std::vector<io::FirExportItem>> items = select_fir_items(project, call.slice.engine, selection, *format);
    if (!items)
        return fail(items.error());
    const std::vector<std::string> names = claim_file_names(*items);
    std::string left_to_set = settings_left_to_set(project, *items);
    return ask_before_overwriting(call.client, folder, names,
                                  [items = std::move(*items), folder, format = *format, left = std::move(left_to_set)] {
                                      return write_fir_items(items, folder, format, left);
                                  });
}

Reply write_convolver(const io::ConvolverPackage& package, const path& file, bool stereo) {
    if (const PhraseStatus written = io::write_convolver_zip(package, file); !written)
        return fail("The Convolver export failed: {}", written.error().en);
    const std::string lowering =
        package.is_lowered()
            ? sformat(", every driver lowered by {:.1} dB so that no filter raises any frequency above 0 dB",
                      package.lowering_db)
            : "";
    return sformat("Exported for Convolver ({}): {}{}. Each driver's gain, polarity and delay are in its WAV filter; "
                   "the cfg only routes. The IIR filters and the global correction are not part of this format.",
                   stereo ? "stereo" : "mono", file, lowering);
}

ToolOutcome export_convolver(const FileToolCall& call, ParamReader& read, bool stereo) {
    if (call.slice.project.is_room_calibration())
        return fail("The Convolver export is for loudspeakers: it is not offered in Room Calibration.");
    const std::optional<path> file = export_path(read, call.slice.session, "Convolver.zip");
    if (read.failed())
        return read.refusal();
    std::optional<io::ConvolverPackage> package = io::collect_convolver_filters(call.slice.project, stereo);
    if (!package)
        return fail("There is no driver filter to export.");
    return export_one_file(call, *file, [package = std::move(*package), file = *file, stereo] {
        return write_convolver(package, file, stereo);
    });
}

Result<io::IirExportFormat> iir_format_named(std::string_view word) {
    for (const io::IirFormatInfo& format : io::iir_export_formats()) {
        if (is_among(word, format.aliases))
            return format.value;
    }
    return fail("format {}: fqg, camilladsp, qsys or minidsp.", word);
}

std::size_t enabled_filter_count(const io::IirExportItem& item) {
    return static_cast<std::size_t>(
        std::ranges::count_if(item.filters, [](const dsp::IIRFilter& filter) { return filter.enabled; }));
}

Reply write_iir_items(const project::Project& project, std::span<const io::IirExportItem> items, const path& folder,
                      io::IirExportFormat format) {
    std::string answer =
        sformat("Exported the IIR filters as {}, the filters turned off left out:", io::iir_format_info(format).label);
    for (const io::IirExportItem& item : items) {
        const path file = folder / item.file_name;
        if (const Status written = io::export_iir_filter_list(project, item.filters, file, item.label, format);
            !written) {
            return partly_written(
                sformat("The IIR filters of {} could not be written to {}: {}", item.label, file, written.error()),
                answer);
        }
        const std::size_t count = enabled_filter_count(item);
        sformat_to(answer, "\n- {} ({} filter{}): {}", item.label, count, plural_ending(count), file);
    }
    return answer;
}

} // namespace

ToolOutcome export_filters(const FileToolCall& call) {
    ParamReader read(call.params, wording::files);
    const std::string what = to_lower(read_given_text(read, "what").value_or("fir"));
    const std::optional<path> folder = export_folder(read, call.slice.session);
    if (read.failed())
        return read.refusal();
    if (what == "fir") {
        read.refuse_unused({"file_name"}, "only the Convolver export (what convolver_mono or convolver_stereo) takes a "
                                          "file name; the FIR filters' files are named after the drivers.");
        return export_fir(call, read, *folder);
    }
    if (what == "convolver" || what == "convolver_mono" || what == "convolver_stereo") {
        read.refuse_unused({"format", "drivers", "global"},
                           "only the FIR export (what fir) takes it; the Convolver export holds every driver's "
                           "filter as WAV, and no global correction.");
        return export_convolver(call, read, what == "convolver_stereo");
    }
    return fail("what {}: fir, convolver_mono or convolver_stereo. The other exports have their own tools "
                "(export_iir, export_total_ir, export_report, export_hfd, export_measurement).",
                what);
}

ToolOutcome export_iir(const FileToolCall& call) {
    ParamReader read(call.params, wording::files);
    const std::optional<std::string> word = read_given_text(read, "format");
    const std::optional<io::IirExportFormat> format =
        word ? read.take(iir_format_named(*word)) : call.slice.exports.iir_export_format;
    const std::optional<path> folder = export_folder(read, call.slice.session);
    if (read.failed())
        return read.refusal();

    const project::Project& project = call.slice.project;
    std::vector<io::IirExportItem> items = io::export_iir_filters(project, *format);
    std::erase_if(items, [](const io::IirExportItem& item) { return enabled_filter_count(item) == 0; });
    if (items.empty())
        return fail("There is no IIR filter to export: {}.",
                    project.is_room_calibration()
                        ? "the global IIR (or Auto EQ) block is off or empty"
                        : "the global IIR (or Auto EQ) block and the drivers' are off or empty");
    const std::vector<std::string> names = claim_file_names(items);
    // The copy of the project keeps the sample rate and the Q convention that the filters were chosen with.
    const std::string left_to_set = settings_left_to_set(project, [](const io::SettingsLeftToSet&) { return true; });
    return ask_before_overwriting(call.client, *folder, names,
                                  [project, items, folder = *folder, format = *format, left_to_set] {
                                      Reply written = write_iir_items(project, items, folder, format);
                                      if (written)
                                          *written += left_to_set;
                                      return written;
                                  });
}

} // namespace korvel::agent
