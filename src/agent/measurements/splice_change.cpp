#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/splice_solves.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/measurements/measurement_words.h"
#include "agent/measurements/splice_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/far_field_level.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_ranges.h"
#include "app/splice/splice_settling.h"
#include "app/splice/splice_state.h"
#include "app/splice/splice_windows.h"
#include "app/splice/transition_blend.h"
#include "base/files.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace korvel::agent {
namespace {

using project::NearFieldElement;
using project::SpliceProject;

/// The changes made, in the order they were read.
using ChangeList = std::vector<std::string>;

/// The element that an `id` names: a whole number of an element that exists. 2.0 names element 2.
Result<std::uint32_t> existing_element_id(const SpliceProject& splice, const Json& id) {
    const std::optional<double> number = id.number();
    if (const std::optional<std::int64_t> whole = id.whole(); whole && std::in_range<std::uint32_t>(*whole)) {
        const auto value = static_cast<std::uint32_t>(*whole);
        if (std::ranges::find(splice.elements, value, &NearFieldElement::id) != splice.elements.end())
            return value;
    }
    if (number)
        return fail("No element {}: see get_nearfield_splice.", *number);
    return fail("No element {}: see get_nearfield_splice.", id.text());
}

bool mentions(const ChangeList& changes, std::uint32_t id) {
    const std::string tag = sformat("element {} ", id);
    return std::ranges::any_of(changes, [&](const std::string& change) { return change.contains(tag); });
}

std::string import_refusal(const std::filesystem::path& path, const app::ImportFailure& failure) {
    return std::visit(
        Overloaded{
            [&](const app::TxtWithoutRate&) {
                return sformat("{}: a TXT without its sample rate: add a \"# fs=48000\" line (its rate) at its top.",
                               path.string());
            },
            [&](const app::UnreadableFile& unreadable) {
                return sformat("{}: {}", path.string(), unreadable.reason.en);
            },
            [&](const app::OtherRate& rate) {
                const std::string expected = rate.from_elements
                                                 ? sformat("the other elements' {} Hz", rate.expected_rate)
                                                 : sformat("the far-field measurements' {} Hz", rate.expected_rate);
                return sformat("{}: at {} Hz, not {}: the splice uses one sample rate.", path.string(), rate.file_rate,
                               expected);
            },
            [&](const app::SilentCapture& silent) {
                return sformat("{}: refused, it holds no signal (its spectrum peaks at {:.1} dB): check the "
                               "microphone, its input and the amplifier, then measure again.",
                               path.string(), silent.level_db);
            },
            [&](const app::RefusedFile& refused) {
                return sformat("{}: refused, {}.", path.string(), import_refusal_text(refused.refusal));
            },
            [](const app::NoSuchElement&) { return std::string("No such element."); },
        },
        failure);
}

/// One item of `elements`: an element added, changed or removed on the working copy.
Status change_element(const Json& item, SpliceProject& splice, const project::Driver& driver, ChangeList& changes) {
    ParamReader read(item, wording::measurements);
    std::uint32_t id = 0;
    if (!item["id"].is_null()) {
        const Result<std::uint32_t> existing = existing_element_id(splice, item["id"]);
        if (!existing)
            return fail(existing.error());
        id = *existing;
        if (read.flag("remove").value_or(false)) {
            app::remove_splice_element(splice, id);
            changes.push_back(sformat("element {} removed", id));
            return {};
        }
    } else {
        const Result<std::optional<project::NearFieldElementKind>> kind = read_radiator_kind(item);
        if (!kind)
            return fail(kind.error());
        if (!*kind)
            return fail("A new element needs its kind: \"cone\", \"vent\" or \"passive_radiator\".");
        id = app::add_splice_element(splice, **kind);
        changes.push_back(sformat("element {} added", id));
    }
    if (read.failed())
        return fail(read.refusal().error());

    const auto found = std::ranges::find(splice.elements, id, &NearFieldElement::id);
    if (found == splice.elements.end())
        return fail("No such element.");
    NearFieldElement& element = *found;
    const std::optional<std::string> label = read.name("label");
    const auto mic = read.number("mic_distance_mm", app::element_mic_distance_range_mm, " mm");
    const auto cap = read.number("cap_depth_mm", app::element_apex_depth_range_mm, " mm");
    const auto gain = read.number("level_gain_db", app::element_level_gain_range_db, " dB");
    const auto sync = read.number("sync_offset_ms", app::splice_time_offset_range_ms, " ms");
    const auto start = read.number("window_start_ms", app::splice_window_range_ms, " ms");
    const auto stop = read.number("window_stop_ms", app::splice_window_range_ms, " ms");
    const std::optional<std::string> file = read.text("file");
    if (read.failed())
        return fail(read.refusal().error());
    if (label)
        element.label = *label;
    if (mic)
        element.mic_distance_mm = *mic;
    if (cap)
        element.apex_depth_mm = *cap;
    if (gain)
        element.level_gain_db = *gain;
    if (sync)
        element.manual_sync_offset_ms = *sync;
    if (start || stop) {
        if (element.raw_ir.empty())
            return fail("Element {} has no capture: no window to set yet.", id);
        const double start_ms = start.value_or(element.window_start_ms);
        const double stop_ms = stop.value_or(element.window_stop_ms);
        if (const app::OrderedEnds ends = app::element_window_ends(element); !ends.hold(start_ms, stop_ms))
            return fail("Element {}: {}", id,
                        ends.refusal("window_start_ms", start_ms, "window_stop_ms", stop_ms, " ms"));
        app::set_element_window(element, start_ms, stop_ms);
    }
    if (file) {
        const Result<std::filesystem::path> checked = param_path("file", *file, PathKind::File);
        if (!checked)
            return fail(checked.error());
        const std::filesystem::path& path = *checked;
        const Result<bool> present = regular_file_exists(path);
        if (!present)
            return fail("{}: {}", path.string(), present.error());
        if (!path.is_absolute() || !*present)
            return fail("{}: no such file (an absolute path).", path.string());
        const auto imported = app::import_element_capture(splice, id, path, driver);
        if (!imported)
            return fail(import_refusal(path, imported.error()));
        if (imported->channels > 1)
            changes.push_back(sformat("{} imported into {} ({} channels, the first (left) one read)", path.string(),
                                      imported->label, imported->channels));
        else
            changes.push_back(sformat("{} imported into {}", path.string(), imported->label));
    }
    if (!mentions(changes, id))
        changes.push_back(sformat("element {} changed", id));
    return {};
}

/// Two ends of a band, the missing one kept; nothing when neither is given.
struct Band {
    std::optional<double> low, high;
    bool given() const { return low || high; }
};

/// The keys after `elements`, on the working copy, in their order.
Status change_recipe(ParamReader& read, SpliceProject& splice, ChangeList& changes) {
    const app::OrderedEnds& level_band = app::level_match_ends;
    const Band level{read.number("level_match_low_hz", level_band.low_bounds, " Hz"),
                     read.number("level_match_high_hz", level_band.high_bounds, " Hz")};
    if (read.failed())
        return fail(read.refusal().error());
    if (level.given()) {
        const double low = level.low.value_or(splice.level_match_low_hz);
        const double high = level.high.value_or(splice.level_match_high_hz);
        if (!level_band.hold(low, high))
            return fail(level_band.refusal("level_match_low_hz", low, "level_match_high_hz", high, " Hz"));
        splice.level_match_low_hz = low;
        splice.level_match_high_hz = high;
        changes.emplace_back("level matching band");
    }

    const app::OrderedEnds far_field = app::time_window_ends({0, 10000});
    const Band window{read.number("far_field_window_start_ms", far_field.low_bounds, " ms"),
                      read.number("far_field_window_stop_ms", far_field.high_bounds, " ms")};
    if (read.failed())
        return fail(read.refusal().error());
    if (window.given()) {
        const double start = window.low.value_or(splice.far_field_window_start_ms);
        const double stop = window.high.value_or(splice.far_field_window_stop_ms);
        if (!far_field.hold(start, stop))
            return fail(far_field.refusal("far_field_window_start_ms", start, "far_field_window_stop_ms", stop, " ms"));
        splice.far_field_window_start_ms = start;
        splice.far_field_window_stop_ms = stop;
        changes.emplace_back("far-field window");
    }

    if (const auto boundary = read.number("far_field_boundary_mm")) {
        if (*boundary == 0.0)
            splice.far_field_boundary_mm.reset();
        else if (!app::far_field_boundary_range_mm.contains(*boundary))
            return fail("far_field_boundary_mm {}: 10 to 20000 mm, or 0 for unknown.",
                        read["far_field_boundary_mm"].text());
        else
            splice.far_field_boundary_mm = *boundary;
        changes.emplace_back("reflecting surface");
    }
    if (const auto gain = read.number("predicted_level_gain_db", app::predicted_level_gain_db_range, " dB")) {
        splice.predicted_level_gain_db = *gain;
        splice.level_chosen_by_hand = true;
        changes.emplace_back("predicted level");
    }
    if (const auto offset = read.number("nearfield_time_offset_ms", app::splice_time_offset_range_ms, " ms")) {
        splice.nearfield_time_offset_ms = *offset;
        splice.offset_chosen_by_hand = true;
        changes.emplace_back("time offset");
    }
    if (read.flag("match_time_offset") == true) {
        splice.offset_chosen_by_hand = false;
        changes.emplace_back("time offset following the matched one");
    }
    const app::OrderedEnds& transition_band = app::transition_ends;
    const Band transition{read.number("transition_start_hz", transition_band.low_bounds, " Hz"),
                          read.number("transition_stop_hz", transition_band.high_bounds, " Hz")};
    if (read.failed())
        return fail(read.refusal().error());
    if (transition.given()) {
        const double start = transition.low.value_or(splice.transition_start_hz);
        const double stop = transition.high.value_or(splice.transition_stop_hz);
        if (!transition_band.hold(start, stop))
            return fail(transition_band.refusal("transition_start_hz", start, "transition_stop_hz", stop, " Hz"));
        splice.transition_start_hz = start;
        splice.transition_stop_hz = stop;
        changes.emplace_back("transition band");
    }
    return {};
}

/// What settling moved, as the changes of the call: the wizard would show the splice so.
void describe_settling(const app::SpliceSettling& settling, const SpliceProject& splice, ChangeList& changes) {
    if (settling.window_reset)
        changes.push_back(sformat("far-field window {:.1} to {:.1} ms", splice.far_field_window_start_ms,
                                  splice.far_field_window_stop_ms));
    if (settling.band_held)
        changes.push_back(sformat("transition band {:.0} to {:.0} Hz, held within the valid blend range ({:.0} to "
                                  "{:.0} Hz)",
                                  splice.transition_start_hz, splice.transition_stop_hz,
                                  settling.band_ends.low_bounds.min, settling.band_ends.high_bounds.max));
    if (settling.level_followed)
        changes.push_back(
            sformat("predicted level {:+.1} dB, from the low frequencies", splice.predicted_level_gain_db));
    if (settling.offset_followed)
        changes.push_back(sformat("time offset {:+.3} ms, matched", splice.nearfield_time_offset_ms));
}

/// Stores the working copy, settled as the wizard shows it: what settling moved joins the changes.
project::Change store_settled(project::Project& project, std::size_t index, SpliceProject copy, ChangeList& changes) {
    project::Change changed = app::store_nearfield_splice(project, index, std::move(copy));
    // Settled once it is resolved on the enclosure, as the wizard's copy is.
    SpliceProject stored = *project.speakers[index].nearfield_splice;
    app::SpliceCache cache;
    const app::SpliceSettling settling = app::settle_splice(stored, project.speakers[index], cache);
    describe_settling(settling, stored, changes);
    if (settling.moved())
        changed |= app::store_nearfield_splice(project, index, std::move(stored));
    return changed;
}

/// Whether the splice's enclosure is being solved, which an application waits for.
bool solve_running(const project::Driver& driver) {
    const auto& splice = driver.nearfield_splice;
    if (!acoustics::boundary_elements_enabled || !splice || !splice->geometry)
        return false;
    const auto solving = [&](bool with_floor) {
        return std::holds_alternative<acoustics::Solving>(
            acoustics::splice_solve_status(*splice, *splice->geometry, with_floor, true));
    };
    return solving(false) || (acoustics::splice_floor_mm(*splice) && solving(true));
}

/// The buffers of the driver's spliced responses, by which the answer tells whether they were made again.
std::vector<std::uint64_t> spliced_buffers(const project::Driver& driver) {
    std::vector<std::uint64_t> buffers;
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        buffers.push_back(measurement.spliced_ir.serial());
    return buffers;
}

/// What an edit of an applied splice, without an application of its own, did to the spliced measurements, as they are
/// once it is committed: they kept the splice as last applied, or the measurements' rebuild that the edit asked for
/// spliced them again with it.
std::string kept_or_spliced_again(const project::Project& project, std::size_t index,
                                  const std::vector<std::uint64_t>& before) {
    const project::Driver& driver = project.speakers.at(index);
    if (spliced_buffers(driver) != before)
        return "\n\nThe measurements were spliced again with these changes: they moved the driver's radiators, from "
               "which the measurements are rebuilt.";
    app::SpliceCache cache;
    if (!app::splice_applied_state(project, index, cache).stale() ||
        !app::splice_applicable_now(project, index, cache, app::SpliceEditor::Assistant))
        return {};
    return "\n\nThe measurements still hold the splice as last applied: apply it again (action: \"apply\") for these "
           "changes to reach them.";
}

/// The end of a call that changed something, reported as `changed`: the answer comes once that is committed and the
/// measurements are rebuilt. Its report tells whether the spliced measurements still match the splice, as they are
/// then, and, after an edit of an applied splice given `spliced_before`, what the edit did to them.
Follow follow_splice_change(const SpliceToolsSlice& slice, const std::string& client, std::size_t index,
                            const ChangeList& changes, project::Change changed,
                            std::optional<std::vector<std::uint64_t>> spliced_before = std::nullopt) {
    const ChangeText what = same_change_text(
        sformat("{}'s near-field splice: {}", driver_label(slice.project, index), join(changes, ", ")));
    auto report = [&project = slice.project, &windows = slice.windows,
                   before = std::move(spliced_before)](std::size_t found) {
        std::string answer = describe_nearfield_splice(project, windows, found);
        if (before)
            answer += kept_or_spliced_again(project, found, *before);
        return answer;
    };
    return follow_assistant_change(slice.change(), client, what, changed,
                                   driver_answer(slice.project, index, std::move(report)));
}

/// The end of a call without an application: what it changed was stored, as the wizard stores its edits
/// (`app::store_nearfield_splice`, which asks for whatever the measurements need).
ToolOutcome finish(const SpliceToolsSlice& slice, const std::string& client, std::size_t index,
                   const ChangeList& changes, std::optional<std::vector<std::uint64_t>> spliced_before) {
    if (changes.empty())
        return describe_nearfield_splice(slice.project, slice.windows, index);
    return follow_splice_change(slice, client, index, changes, project::Change::None, std::move(spliced_before));
}

/// An application asked for by the assistant: it starts once the enclosure's solve is done, and once it has finished
/// is handed over to the commit. The answer tells what the commit's landing did, or why nothing landed: the driver or
/// its splice changed meanwhile, or an undo or another project came first.
class Application {
public:
    Application(std::string client, std::uint64_t uid, ChangeList changes)
        : client_(std::move(client)), uid_(uid), changes_(std::move(changes)) {}

    std::optional<ToolOutcome> poll(const SpliceToolsSlice& now) {
        if (!started_ || job_.running()) {
            // Stopped with the tool, the work lands nothing.
            const Result<std::size_t> found = find_driver_again(now.project, uid_);
            if (!found)
                return fail(found.error());
            if (!started_)
                return start(now, *found);
        }
        const std::optional<app::SpliceLanding> landed = job_.poll(now.finished_splices);
        if (!landed)
            return std::nullopt;
        if (!*landed)
            return fail(app::splice_application_dropped_text(landed->error()));
        const Result<std::size_t> found = find_driver_again(now.project, uid_);
        if (!found)
            return fail(found.error());
        const app::SpliceApplication& applied = **landed;
        const std::size_t spliced = applied.spliced.value_or(0);
        if (spliced == 0 && applied.changed.empty())
            return fail("Nothing was spliced: no element prediction or far-field window to blend (capture or import "
                        "the elements, and set the far-field window).");
        // One that spliced nothing may still have taken back the responses spliced before, or kept the matched level.
        if (spliced > 0)
            changes_.push_back(sformat("applied to {} measurement(s)", spliced));
        else if (applied.measurements_changed)
            changes_.emplace_back("nothing spliced (no element prediction or far-field window to blend): the "
                                  "measurements hold their raw responses again");
        else
            changes_.emplace_back("nothing spliced (no element prediction or far-field window to blend)");
        // The commit that landed it reported what it changed: the answer waits for that to be committed.
        return follow_splice_change(now, client_, *found, changes_, project::Change::None);
    }

private:
    std::optional<Reply> start(const SpliceToolsSlice& now, std::size_t index) {
        const project::Driver& driver = now.project.speakers[index];
        if (!driver.nearfield_splice)
            return fail("{} has no near-field splice: add its elements first (elements, with their files).",
                        driver_label(now.project, index));
        // What the call changed is committed first, as the wizard's edits are before its Apply: the application takes
        // the splice as committed, and lands as an undo step of its own, whichever of the two computations ends first.
        if (solve_running(driver) || !now.commits.committed())
            return std::nullopt;
        // The work is taken only from a recipe that can be applied as it is settled, by the rule the wizard reads.
        PhraseResult<app::SpliceApplicationWork> work =
            app::take_splice_application(now.project, index, app::SpliceEditor::Assistant);
        if (!work)
            return fail(work.error().en);
        // What settling the copy moved lands with the spliced responses; a dropped application leaves it as it was.
        describe_settling(work->settling, *work->driver.nearfield_splice, changes_);
        job_.start(std::move(*work), now.engine.splice_applications, now.wake_up);
        started_ = true;
        return std::nullopt;
    }

    std::string client_;
    std::uint64_t uid_ = 0;
    ChangeList changes_;
    bool started_ = false;
    app::SpliceApplicationJob job_;
};

} // namespace

std::optional<std::string> splice_change_refused(const project::Project& project, const app::SpliceWindows& windows,
                                                 std::size_t index) {
    if (project.is_room_calibration())
        return sformat("In Room Calibration mode, each measurement is a listening position: {} does not apply.",
                       "the near-field splice");
    const project::OffAxisMeasurement* on_axis = project.speakers.at(index).find_measurement(0, 0);
    if (!on_axis || on_axis->raw_spk_ir.empty())
        return sformat("{} has no on-axis far-field measurement: the splice starts from it (measure or import it "
                       "first).",
                       driver_label(project, index));
    if (app::splice_window_open(windows, index))
        return sformat("{}'s near-field splicing wizard is open in Korvel: the user works on it there; ask again once "
                       "it is closed.",
                       driver_label(project, index));
    return std::nullopt;
}

ToolOutcome get_nearfield_splice(const SpliceToolCall& call) {
    const Result<std::size_t> index = resolve_driver_param(call.slice.project, call.params);
    if (!index)
        return fail(index.error());
    return describe_nearfield_splice(call.slice.project, call.slice.windows, *index);
}

ToolOutcome set_nearfield_splice(const SpliceToolCall& call) {
    const SpliceToolsSlice& slice = call.slice;
    project::Project& project = slice.project;
    if (project.is_room_calibration())
        return fail("In Room Calibration mode, each measurement is a listening position: {} does not apply.",
                    "the near-field splice");
    const Result<std::size_t> resolved = resolve_driver_param(project, call.params);
    if (!resolved)
        return fail(resolved.error());
    const std::size_t index = *resolved;
    const std::string label = driver_label(project, index);
    const project::Driver& driver = project.speakers[index];
    if (std::optional<std::string> refused = splice_change_refused(project, slice.windows, index))
        return fail(std::move(*refused));

    ParamReader read(call.params, wording::measurements);
    std::optional<std::string> action = read.text("action");
    if (read.failed())
        return read.refusal();
    if (action && *action != "apply" && *action != "clear")
        return fail("action \"{}\": \"apply\" (to every measurement) or \"clear\" (back to the raw measurements).",
                    *action);
    const Json& elements = call.params["elements"];
    if (action && !driver.nearfield_splice && elements.is_null())
        return fail("{} has no near-field splice: add its elements first (elements, with their files).", label);

    SpliceProject copy = driver.nearfield_splice.value_or(SpliceProject{});
    // An edit of an applied splice tells what became of its spliced measurements.
    std::optional<std::vector<std::uint64_t>> spliced_before;
    if (!action && driver.nearfield_splice && driver.nearfield_splice->finalized)
        spliced_before = spliced_buffers(driver);
    ChangeList changes;
    if (!elements.is_null()) {
        if (!elements.array())
            return fail("elements: a list of elements to add (kind) or change (id).");
        for (const Json& item : elements.items())
            if (const Status changed = change_element(item, copy, driver, changes); !changed)
                return fail(changed.error());
    }
    if (const Status changed = change_recipe(read, copy, changes); !changed)
        return fail(changed.error());

    // A call that changes nothing of the splice stores nothing, and takes no undo step.
    if (!changes.empty())
        slice.commits.report(store_settled(project, index, std::move(copy), changes));
    if (action == "clear") {
        const app::SpliceRemoval removal = app::remove_nearfield_splice({project, slice.settings}, index);
        slice.commits.report(removal.changed);
        changes.push_back(sformat("removed from {} measurement(s)", removal.removed));
    }
    if (action != "apply")
        return finish(slice, call.client, index, changes, std::move(spliced_before));

    // The application waits for the enclosure's solve, then runs on the same job as the wizard's: the window keeps
    // drawing meanwhile, and the answer comes when the spliced responses have landed.
    const auto application = std::make_shared<Application>(call.client, project.speakers[index].uid, changes);
    if (std::optional<ToolOutcome> refused = application->poll(slice))
        return std::move(*refused);
    return followed_by([application, slice](Duration) { return application->poll(slice); });
}

std::vector<ToolOf<SpliceToolsSlice>> splice_tools() {
    // A new splice's least length, which a sweep that starts higher raises.
    static const std::string file_text =
        sformat("Absolute path of its near-field measurement file (WAV, TXT, FRD, TMD, CLIO), at the far-field "
                "measurements' sample rate, and one period long of the lowest frequency the splice reads of it, the "
                "bottom of its level-matching band: {:.0} Hz, so at least {:.1} ms, for a splice whose sweep starts "
                "low enough; a higher sweep start raises it",
                app::near_field_lowest_read_hz(project::SpliceProject{}),
                1000.0 / app::near_field_lowest_read_hz(project::SpliceProject{}));
    static const Field element_fields[] = {
        {"id", kind::whole, "The element to change (see get_nearfield_splice); leave out to add one"},
        {"remove", kind::boolean, "Remove it"},
        {"kind", kind::string, "A new element's kind: \"cone\", \"vent\" or \"passive_radiator\""},
        {"label", kind::string, "Its label"},
        {"file", kind::string, file_text},
        {"mic_distance_mm", kind::number,
         "Microphone distance from the cone, or from the baffle for a vent, mm (0 to 1000)"},
        {"cap_depth_mm", kind::number,
         "A cone's or a passive radiator's: how far behind the cone's outer edge the top of its dust cap (where the microphone distance is taken from) lies, mm (0 to 500); sets its level against a flat piston's, 0 for a flat diaphragm or when not known"},
        {"level_gain_db", kind::number, "Its gain, dB (-40 to 40); 0 trusts its Sd and distance"},
        {"sync_offset_ms", kind::number, "Its time offset, ms (-20 to 20); 0 with a timing reference"},
        {"window_start_ms", kind::number, "Its window start, ms"},
        {"window_stop_ms", kind::number, "Its window stop, ms"},
    };
    static const Record element_record{"ElementParams", element_fields};
    constexpr Field driver_field{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required};
    return {
        {.name = "get_nearfield_splice",
         .title = "Near-field splice",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "A driver's near-field / far-field splice (an anechoic low end from near-field captures and the far-field measurements): its state, elements (captured or imported, window, distance, gain, sync), level matching band, far-field window, predicted level and offset, transition band",
         .fields = {driver_field},
         .handler = get_nearfield_splice},
        {.name = "set_nearfield_splice",
         .title = "Change the near-field splice",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Change a driver's near-field splice, as Korvel's splicing wizard does: add, change or remove elements (and import their near-field measurement files), the level matching band, far-field window, predicted level and time offset, transition band; then apply it to every measurement, or clear it. Near-field captures (with sound) are made by the user in the wizard. Not while the wizard is open",
         .fields =
             {driver_field,
              {"elements", kind::array_of(kind::record(element_record)),
               "Elements to add, change or remove. Their positions, Sd and openings are the driver's radiators (set_driver_geometry)"},
              {"level_match_low_hz", kind::number,
               "Level matching band, low end, Hz (1 to 200): below the box tuning, where the near-field curves slope straight"},
              {"level_match_high_hz", kind::number, "Level matching band, high end, Hz (1 to 300)"},
              {"far_field_window_start_ms", kind::number, "Window on the on-axis far-field measurement, start, ms"},
              {"far_field_window_stop_ms", kind::number,
               "Window on the on-axis far-field measurement, stop, ms: before the first room reflection"},
              {"far_field_boundary_mm", kind::number,
               "Distance from the far-field microphone to the nearest reflecting surface, mm (10 to 20000; 0: unknown)"},
              {"predicted_level_gain_db", kind::number,
               "Gain of the predicted near-field response, dB (-150 to 150), to meet the far-field one in the transition band"},
              {"nearfield_time_offset_ms", kind::number,
               "Time offset of the predicted response, ms (-20 to 20): the reference point's time of flight to the far-field microphone, plus what lies between the near-field and far-field captures' time references. Set here, it no longer follows the matched offset"},
              {"match_time_offset", kind::boolean,
               "true: the time offset follows the matched one again (the prediction placed on the far-field measurement through its window, then its phase crossing it in the middle of the transition band), as for a new splice"},
              {"transition_start_hz", kind::number, "Transition band start, Hz (5 to 1000)"},
              {"transition_stop_hz", kind::number, "Transition band stop, Hz (5 to 1000)"},
              {"action", kind::string,
               "\"apply\": splice every measurement of the driver (after the changes above); \"clear\": back to the raw measurements"}},
         .handler = set_nearfield_splice},
    };
}

} // namespace korvel::agent
