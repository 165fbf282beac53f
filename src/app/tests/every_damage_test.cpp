#include "app/project_files/opening.h"
#include "app/project_files/unused_values.h"
#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "project/file/project_file.h"
#include "project/file/tolerant_loader.h"
#include "project/repair.h"
#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <iostream>
#include <map>
#include <set>
#include <thread>

// Every value of a rich project's file, damaged alone in each way that fits it, as a script, an editor or a
// half-written copy would: the project opens with only that value lost, and says so.
namespace korvel::app {
namespace {

using namespace project;

namespace fs = std::filesystem;

/// A loudspeaker of two drivers measured every 10° from 0° to 50°, crossed over by a Linkwitz-Riley of order 4 at
/// 2 kHz, with three PEQs, a correction, auto-align, auto-level and a box.
Project rich_project() {
    Project project;
    project.speakers = {new_driver(0), new_driver(1)};
    project.n_speakers = 2;
    ensure_unique_driver_uids(project);
    for (std::size_t i = 0; i < 2; ++i) {
        Driver& driver = project.speakers[i];
        driver.file_name = i == 0 ? "Woofer" : "Tweeter";
        driver.measurements.clear();
        for (int angle = 0; angle <= 50; angle += 10) {
            OffAxisMeasurement& measurement = driver.measurements.emplace_back();
            measurement.horizontal_angle = angle;
            std::vector<double> samples(24);
            for (std::size_t n = 0; n < samples.size(); ++n)
                samples[n] = 1.0 / static_cast<double>(n + 1 + static_cast<std::size_t>(angle) + 100 * i);
            measurement.raw_spk_ir = Samples(std::move(samples));
            measurement.sweep_averages = 2;
            measurement.source_file_name = sformat("{}_h{}.wav", i == 0 ? "woofer" : "tweeter", angle);
        }
    }
    Driver& woofer = project.speakers[0];
    Driver& tweeter = project.speakers[1];
    // What a recompute derives, and the distortion that a file keeps when it holds no response to derive it from.
    woofer.measurements[5].dist_spk_ir = ramp(8, -1.0);
    woofer.measurements[5].spliced_ir = ramp(8, 0.5);
    OffAxisMeasurement& measured = tweeter.measurements[0];
    measured.thd_raw = two_points(0.01);
    measured.thd_curve = two_points(0.02);
    measured.hdn_raw = {two_points(0.03)};
    measured.hd_curves = {two_points(0.04)};
    measured.harmonic_spectra = {ramp(2)};
    measured.harmonic_slices = {ramp(3)};
    measured.harmonic_peak_samples = ramp(2, 3.0);
    measured.thd_harmonic_window.emplace();
    woofer.fir_lp_ir = ramp(4);
    woofer.iir_filters_sos = {{1.0, 0.5, 0.25, 1.0, -0.5, 0.1}};
    woofer.has_lp_filter = tweeter.has_hp_filter = true;
    woofer.lp.type_index = tweeter.hp.type_index = dsp::CrossoverType::LinkwitzRiley;
    woofer.lp.order = tweeter.hp.order = 4;
    woofer.lp.freq = tweeter.hp.freq = 2000.0;
    project.crossover_links = {{.filters = {{woofer.uid, CrossoverSide::Lp}, {tweeter.uid, CrossoverSide::Hp}}}};
    woofer.iir_filters.filters = {
        {.filter_type = dsp::FilterType::Peq, .freq = 120.0, .gain_db = -3.0, .q = 2.0},
        {.filter_type = dsp::FilterType::Peq, .freq = 800.0, .gain_db = 1.5, .q = 1.0},
        {.filter_type = dsp::FilterType::Peq, .freq = 4000.0, .gain_db = -2.0, .q = 4.0},
    };
    woofer.has_corr_filter = true;
    project.auto_align_delays = true;
    project.auto_level = true;
    // The repair places the drivers in the box, each with its cone.
    project.speaker_geometry.enclosures = {
        {.id = 1, .name = "Box", .shape = Parallelepiped{250, 400, 300, 0.0, 0.0}, .floor_mm = 900.0}};
    project.speaker_geometry.system_reference = 1;
    // Its microphone aimed at the woofer's cone, which the reference point follows.
    project.speaker_geometry.enclosures[0].aim_driver = woofer.uid;
    // A filter in every list, and the targets' own curves.
    const dsp::IIRFilter peak{.filter_type = dsp::FilterType::Peq, .freq = 300.0, .gain_db = 2.0, .q = 1.5};
    for (dsp::COR* cor : {&woofer.cor, &project.global_cor}) {
        cor->target_curve_config.filters = cor->phase_target_config.filters = {peak};
        cor->custom_target = {{100.0, 3.0}, {1000.0, 0.0}};
    }
    for (dsp::AutoEqFilters* eq : {&woofer.auto_eq, &project.auto_eq}) {
        eq->filters = {peak};
        eq->params.target_curve_config.filters = {peak};
        eq->params.custom_target = {{100.0, 3.0}, {1000.0, 0.0}};
    }
    project.global_iir.filters = project.phase_target.filters = {peak};
    woofer.measurements[1].measured_angle_deg = 10.5;
    woofer.info_msg = "Measured outdoors";
    // The calibrations that its captures were corrected and levelled with.
    woofer.mic_calibration_full = MicCalibration{"Mic A", -1.5, two_points(0.5), "123"};
    woofer.soundcard_calibration_full = {.name = "Card",
                                         .raw_ir = ramp(16),
                                         .sample_rate = 48000.0,
                                         .sweep_start_freq = 10.0,
                                         .sweep_end_freq = 20000.0};
    woofer.spl_calibration = SplCalibration{.full_scale_spl_db = 124.0,
                                            .reference_spl_db = 94.0,
                                            .reference_freq_hz = 1000.0,
                                            .measured_level_dbfs = -30.0,
                                            .input_gain_compensation_db = 1.5,
                                            .mic_calibration_name = "Mic A",
                                            .reading_power = two_points(2.0),
                                            .date = "2026-05-04"};
    // The woofer's near field, spliced onto its far field.
    woofer.nearfield_splice = SpliceProject{
        .elements = {{.id = 1,
                      .label = "Cone",
                      .mic_distance_mm = 5.0,
                      .apex_depth_mm = 20.0,
                      .sd_cm2 = 220.0,
                      .raw_ir = ramp(16),
                      .sample_rate = 48000,
                      .window_start_ms = 0.0,
                      .window_stop_ms = 0.2,
                      .level_gain_db = 1.0,
                      .manual_sync_offset_ms = 0.1,
                      .sweep_level_db = -12.0}},
        .next_element_id = 2,
        .far_field_ref = FarFieldReference{EnclosureFace::Front, 1000.0, 10.0, -20.0},
        .far_field_window_start_ms = 1.0,
        .far_field_window_stop_ms = 8.0,
        .far_field_boundary_mm = 1200.0,
        .predicted_level_gain_db = 2.0,
        .nearfield_time_offset_ms = 0.5,
        .spl_calibration = SplCalibration{.full_scale_spl_db = 130.0, .measured_level_dbfs = -36.0},
    };
    // The room that it stands in.
    project.room_geometry = {Triple{5.2, 4.1, 2.6}, Triple{1.0, 0.8, 0.4}};
    // The analysis windows as the project reopens them, each crop set by hand so that it is read.
    project.spectrogram.emplace();
    project.spectrogram->crop_cqt_auto = project.spectrogram->crop_stft_auto = project.spectrogram->crop_csd_auto =
        project.spectrogram->burst_periods_auto = false;
    project.spectrogram->crop_cqt_end_ms = project.spectrogram->crop_stft_end_ms =
        project.spectrogram->crop_csd_end_ms = 20.0;
    project.directivity_sonogram.emplace();
    project.version = app_version;
    repair_project(project);
    // The cabinet of the woofer's boundary-element model, as the splice wizard keeps it beside the enclosure that the
    // woofer was placed in.
    SpliceProject& splice = *project.speakers[0].nearfield_splice;
    splice.geometry = Parallelepiped{.width_mm = 220.0, .height_mm = 380.0, .depth_mm = 260.0, .baffle_tilt_deg = 4.0};
    splice.baffle_edge = RoundEdge{.radius_mm = 18.0};
    return project;
}

/// A value of a JSON text, cut into its parts: where it lies in the text, and what it is.
struct Node {
    enum class Kind { Object, List, String, Number, Other } kind = Kind::Other;
    std::string_view text;
    std::vector<std::pair<std::string, Node>> members; ///< For an object, in the order of the text.
    std::vector<Node> items;                           ///< For a list.
};

Node parse(std::string_view text) {
    Node node{.text = text};
    if (text.starts_with('{')) {
        node.kind = Node::Kind::Object;
        const records::Members members = records::json_members(text).value().value();
        for (const records::Member& member : members)
            node.members.emplace_back(member.key, parse(member.value));
    } else if (text.starts_with('[')) {
        node.kind = Node::Kind::List;
        const std::vector<std::string_view> items = records::json_items(text).value().value();
        for (const std::string_view item : items)
            node.items.push_back(parse(item));
    } else if (text.starts_with('"')) {
        node.kind = Node::Kind::String;
    } else if (text != "null" && text != "true" && text != "false") {
        node.kind = Node::Kind::Number;
    }
    return node;
}

/// A path as the file spells it: "speakers[1].lp.order".
using Path = std::string;

std::string child_path(const Path& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : sformat("{}.{}", parent, key);
}

std::optional<double> number_of(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

bool same_leaf(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const auto x = number_of(a), y = number_of(b);
    return x && y && *x == *y;
}

/// Adds the paths of the values that `a` holds and `b` does not hold alike; a part is looked into only where the
/// texts differ. Of a repeated key the last value counts, as on reading.
void changed(std::string_view a, std::string_view b, const Path& path, std::set<Path>& paths) {
    if (a == b)
        return;
    if (a.starts_with('{') && b.starts_with('{')) {
        const records::Members members_a = records::json_members(a).value().value();
        const records::Members members_b = records::json_members(b).value().value();
        std::map<std::string_view, std::string_view> of_a, of_b;
        for (const records::Member& member : members_a)
            of_a[member.key] = member.value;
        for (const records::Member& member : members_b)
            of_b[member.key] = member.value;
        for (const auto& [key, value] : of_a) {
            const auto found = of_b.find(key);
            if (found == of_b.end())
                paths.insert(child_path(path, key));
            else
                changed(value, found->second, child_path(path, key), paths);
        }
    } else if (a.starts_with('[') && b.starts_with('[')) {
        const std::vector<std::string_view> items_a = records::json_items(a).value().value();
        const std::vector<std::string_view> items_b = records::json_items(b).value().value();
        for (std::size_t i = 0; i < items_a.size(); ++i) {
            if (i < items_b.size())
                changed(items_a[i], items_b[i], sformat("{}[{}]", path, i), paths);
            else
                paths.insert(sformat("{}[{}]", path, i));
        }
        for (std::size_t i = items_a.size(); i < items_b.size(); ++i)
            paths.insert(sformat("{}[{}]", path, i));
    } else if (!same_leaf(a, b)) {
        paths.insert(path);
    }
}

std::vector<Path> changed(std::string_view a, std::string_view b) {
    std::set<Path> paths;
    changed(a, b, "", paths);
    return {paths.begin(), paths.end()};
}

bool is_under(std::string_view path, std::string_view prefix) {
    return path.starts_with(prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == '.' || path[prefix.size()] == '[');
}

/// One damaged value: where it is, and the text that stands in the file for the value there.
struct Case {
    std::string name;
    Path path;           ///< Of the value damaged; what may change with it.
    std::string damaged; ///< The whole file.
    bool loses_too_little_to_tell = false;
    bool is_told_whatever_it_costs = false; ///< A key given twice is named, as one of another version is.
    std::vector<Path> members; ///< Of a record damaged as a whole, whose members may be told of one by one.
    Path second;               ///< Of a second far value in the same file, if any.
};

/// Where the damaged text differs from the clean one: `old` replaced by `text`.
std::string replaced(std::string_view file, std::string_view old, std::string_view text) {
    std::string result(file);
    result.replace(static_cast<std::size_t>(old.data() - file.data()), old.size(), text);
    return result;
}

/// The damages that fit a value of this kind; each gives the text that replaces the value, or none to take its key
/// away.
struct Damaging {
    std::string name;
    std::function<std::optional<std::string>(const Node&)> text;
};

/// Far values, as a script that mistakes a unit or a sign writes them.
constexpr const char* far_above = "1e9";
constexpr const char* far_below = "-1e9";

/// The numbers that a project keeps at ±1e9 as the file holds them, which check_project names: those that nothing in
/// the program reads and neither front end shows or sets, kept for the files that hold them. The smoothing width of a
/// target curve is shown by no target editor and read by no design; of the Auto EQ's thresholds the optimiser
/// consults none, and a run sets its own.
bool is_far_value_kept(std::string_view shape) {
    constexpr std::string_view kept[] = {"speakers[].cor.target_curve_config.smoothing_octave",
                                         "speakers[].cor.phase_target_config.smoothing_octave",
                                         "speakers[].auto_eq.params.target_curve_config.smoothing_octave",
                                         "phase_target.smoothing_octave",
                                         "global_cor.target_curve_config.smoothing_octave",
                                         "global_cor.phase_target_config.smoothing_octave",
                                         "auto_eq.params.target_curve_config.smoothing_octave",
                                         "speakers[].auto_eq.params.target_loss",
                                         "speakers[].auto_eq.params.shelf_threshold_db",
                                         "speakers[].auto_eq.params.prune_gain_threshold_db",
                                         "speakers[].auto_eq.params.min_std",
                                         "auto_eq.params.target_loss",
                                         "auto_eq.params.shelf_threshold_db",
                                         "auto_eq.params.prune_gain_threshold_db",
                                         "auto_eq.params.min_std"};
    return std::ranges::find(kept, shape) != std::end(kept);
}

std::vector<Damaging> damages_of(Node::Kind kind) {
    using K = Node::Kind;
    std::vector<Damaging> damages{{"null", [](const Node&) { return "null"; }}};
    switch (kind) {
    case K::Number:
        for (const char* text : {"-1", "1e308", "NaN", "Infinity", "-Infinity", "2.5", "\"x\"", far_above, far_below})
            damages.push_back({text, [text](const Node&) { return std::string(text); }});
        break;
    case K::String:
        damages.push_back({"wrong type", [](const Node&) { return "7"; }});
        damages.push_back({"empty", [](const Node&) { return "\"\""; }});
        damages.push_back({"control characters",
                           [](const Node& node) { return sformat("\"\\u0001\\u001f\\t{}", node.text.substr(1)); }});
        // As a script that writes the text unescaped, or in another encoding, leaves it.
        damages.push_back(
            {"raw control characters", [](const Node& node) { return sformat("\"\x01\n\t{}", node.text.substr(1)); }});
        damages.push_back({"no UTF-8", [](const Node& node) { return sformat("\"\xff\xc3{}", node.text.substr(1)); }});
        break;
    case K::Object:
        damages.push_back({"wrong type", [](const Node&) { return "7"; }});
        damages.push_back({"empty", [](const Node&) { return "{}"; }});
        break;
    case K::List:
        damages.push_back({"wrong type", [](const Node&) { return "7"; }});
        damages.push_back({"emptied", [](const Node&) { return "[]"; }});
        damages.push_back({"truncated", [](const Node& node) {
                               return node.items.empty() ? std::string("[]") : sformat("[{}]", node.items.front().text);
                           }});
        damages.push_back({"element doubled", [](const Node& node) {
                               if (node.items.empty())
                                   return std::string("[]");
                               return sformat("[{},{}", node.items.front().text, node.text.substr(1));
                           }});
        break;
    case K::Other:
        damages.push_back({"wrong type", [](const Node&) { return "\"x\""; }});
        damages.push_back({"2.5", [](const Node&) { return "2.5"; }});
        break;
    }
    return damages;
}

/// The shape of a path, the same for each element of a list: "speakers[].lp.order".
std::string shape_of(std::string_view path) {
    std::string shape;
    bool in_index = false;
    for (const char c : path) {
        if (c == '[')
            in_index = true;
        if (!in_index || c == '[' || c == ']')
            shape += c;
        if (c == ']')
            in_index = false;
    }
    return shape;
}

/// Every key path of the file, each damaged in every way that fits it. The elements of a list are alike, so each
/// damage of a path of a given shape is made once, and the paths of the same shape that come again share the damages
/// among them, each taking at least one: all paths and all damages are tried, without repeating the same case for
/// every element.
class Generator {
public:
    explicit Generator(std::string_view file) : file_(file) {}

    std::vector<Case> run() && {
        walk(parse(file_), "");
        return std::move(cases_);
    }

private:
    void add(std::string name, Path path, std::string damaged, bool too_little = false, bool always_told = false) {
        cases_.push_back({std::move(name), std::move(path), std::move(damaged), too_little, always_told});
    }

    /// Whether the damage `index` of this shape is yet to be made here.
    bool takes(const std::string& shape, std::size_t index, std::size_t n_damages) {
        std::set<std::size_t>& done = done_[shape];
        const std::size_t seen = seen_[shape]++;
        if (done.size() == n_damages)
            return index == seen % n_damages;
        return done.insert(index).second;
    }

    /// The object form of a variant, `{"Name": payload}`, is no record: its one key is its name.
    static bool is_variant(const Node& node) {
        return node.members.size() == 1 && std::isupper(static_cast<unsigned char>(node.members.front().first[0]));
    }

    void walk(const Node& node, const Path& path) {
        if (node.kind == Node::Kind::Object) {
            if (path != "" && !is_variant(node)) {
                // A key that this version does not know, beside the others.
                const std::string shape = shape_of(path) + "{}";
                if (takes(shape, 0, 1))
                    add("unknown key", path,
                        node.members.empty()
                            ? replaced(file_, node.text, R"({"zz_later_key":[1,{"a":2}]})")
                            : replaced(file_, node.text.substr(0, 1), R"({"zz_later_key":[1,{"a":2}],)"));
            }
            for (const auto& [key, member] : node.members)
                member_damages(key, member, child_path(path, key), !is_variant(node));
            for (const auto& [key, member] : node.members)
                walk(member, child_path(path, key));
        } else if (node.kind == Node::Kind::List) {
            for (std::size_t i = 0; i < node.items.size(); ++i)
                walk(node.items[i], sformat("{}[{}]", path, i));
        }
    }

    void member_damages(std::string_view key, const Node& member, const Path& path, bool is_key) {
        std::vector<Damaging> damages = damages_of(member.kind);
        const std::string shape = shape_of(path);
        const std::size_t n = damages.size() + 3;
        for (std::size_t i = 0; i < damages.size(); ++i) {
            if (!takes(shape, i, n))
                continue;
            if (std::optional<std::string> text = damages[i].text(member)) {
                add(damages[i].name, path, replaced(file_, member.text, *text));
                std::vector<Path>& members = cases_.back().members;
                for (const auto& [inner_key, inner] : member.members)
                    members.push_back(child_path(path, inner_key));
                // A list's elements, and the one that a doubling adds.
                for (std::size_t item = 0; member.kind == Node::Kind::List && item <= member.items.size(); ++item)
                    members.push_back(sformat("{}[{}]", path, item));
            }
        }
        // The key taken away, with the comma that went with it.
        if (is_key && takes(shape, damages.size(), n)) {
            const std::size_t at = static_cast<std::size_t>(member.text.data() - file_.data());
            const std::size_t key_at = file_.rfind(sformat("\"{}\"", key), at);
            std::string damaged(file_);
            std::size_t begin = key_at, end = at + member.text.size();
            if (file_[end] == ',')
                ++end;
            else if (file_[begin - 1] == ',')
                --begin;
            damaged.erase(begin, end - begin);
            add("missing", path, std::move(damaged));
        }
        // The key twice, with the same value: nothing is lost, and the user is told of it all the same.
        const std::size_t at = static_cast<std::size_t>(member.text.data() - file_.data());
        if (is_key && takes(shape, damages.size() + 1, n)) {
            std::string damaged(file_);
            damaged.insert(at + member.text.size(), sformat(",\"{}\":{}", key, member.text));
            add("key doubled", path, std::move(damaged), true, true);
        }
        // The key twice, the earlier with another value: the later is read, and the earlier, lost, is named.
        if (is_key && takes(shape, damages.size() + 2, n)) {
            std::string damaged(file_);
            const std::optional<double> number = number_of(member.text);
            const std::string other = number ? sformat("{}", *number + 1) : std::string("null");
            damaged.insert(file_.rfind(sformat("\"{}\"", key), at), sformat("\"{}\":{},", key, other));
            add("key doubled, another value first", path, std::move(damaged), false, true);
        }
    }

    std::string_view file_;
    std::vector<Case> cases_;
    std::map<std::string, std::set<std::size_t>> done_;
    std::map<std::string, std::size_t> seen_;
};

/// Two far values at once, in different places, as a script that mistakes a unit throughout writes them: each shape
/// of number of the file, the first of its kind, with the one half the shapes away, one far above and one far below.
std::vector<Case> far_value_pairs(std::string_view file) {
    std::vector<std::pair<Path, std::string_view>> numbers;
    std::set<std::string> shapes;
    const std::function<void(const Node&, const Path&)> walk = [&](const Node& node, const Path& path) {
        if (node.kind == Node::Kind::Number && shapes.insert(shape_of(path)).second)
            numbers.emplace_back(path, node.text);
        for (const auto& [key, member] : node.members)
            walk(member, child_path(path, key));
        for (std::size_t i = 0; i < node.items.size(); ++i)
            walk(node.items[i], sformat("{}[{}]", path, i));
    };
    walk(parse(file), "");
    std::vector<Case> cases;
    const std::size_t half = numbers.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        const auto& [first, first_text] = numbers[i];
        const auto& [second, second_text] = numbers[i + half];
        const bool above_first = i % 2 == 0;
        // The later value first, so that the earlier stays where it was.
        std::string damaged = replaced(file, second_text, above_first ? far_below : far_above);
        damaged.replace(static_cast<std::size_t>(first_text.data() - file.data()), first_text.size(),
                        above_first ? far_above : far_below);
        cases.push_back({.name = "two far values", .path = first, .damaged = std::move(damaged), .second = second});
    }
    return cases;
}

/// What opening a file gives once the project is repaired as the window repairs it: its text as the next save writes
/// it, and what the user is told.
struct Opened {
    Result<std::string> saved;
    std::vector<std::string> told;
    Project project;
};

Opened open(const fs::path& file) {
    PhraseResult<LoadedProject> loaded = load_project_file(file);
    if (!loaded)
        return {fail(loaded.error().en), {}, {}};
    RepairedFile repaired = repair_read_project(std::move(*loaded));
    std::vector<std::string> told;
    for (const Phrase& loss : repaired.losses)
        told.push_back(loss.en);
    if (repaired.migration)
        told.push_back(repaired.migration->en);
    Result<std::string> saved = records::to_json(repaired.project);
    return {std::move(saved), std::move(told), std::move(repaired.project)};
}

/// Whether one of the texts tells of the damage itself: a key given twice as such, not only some other repair.
bool tells_of(const Case& row, const std::vector<std::string>& told) {
    if (!row.name.starts_with("key doubled"))
        return true;
    return std::ranges::any_of(
        told, [](const std::string& text) { return text.contains("is given more than once in the file"); });
}

/// Whether a change at `path` may come of damage at `damaged`: the damaged value itself and what it holds; a
/// measurement is nothing without its samples, so those that do not read leave out the measurement, and those after
/// it move up (its angles are told by the names of its files); a crossover link is nothing without its members; and
/// what names the drivers or the enclosures follows their list when it is lost.
bool may_change(const Path& damaged, const Path& path) {
    if (is_under(path, damaged))
        return true;
    // The payload of a variant, `{"Name": payload}`, is the variant's: it is read again as a whole.
    if (const std::size_t dot = damaged.rfind('.'); dot != Path::npos &&
                                                    std::isupper(static_cast<unsigned char>(damaged[dot + 1])) &&
                                                    is_under(path, damaged.substr(0, dot)))
        return true;
    constexpr std::string_view samples = ".raw_spk_ir";
    if (damaged.ends_with(samples) && damaged.contains(".measurements[") &&
        is_under(path, damaged.substr(0, damaged.rfind('[', damaged.size() - samples.size()))))
        return true;
    if (damaged.starts_with("crossover_links[") && damaged.contains("].filters"))
        return is_under(path, "crossover_links");
    if (damaged == "speakers")
        return is_under(path, "crossover_links") || is_under(path, "speaker_geometry") || path == "n_speakers";
    // The reference point of the box follows the cone that its microphone is aimed at, the woofer's; without a cone,
    // the aim is lost (and named).
    if (is_under(damaged, "speakers[0].radiators") && (path == "speaker_geometry.enclosures[0].reference_u_mm" ||
                                                       path == "speaker_geometry.enclosures[0].reference_v_mm" ||
                                                       path == "speaker_geometry.enclosures[0].aim_driver"))
        return true;
    // A splice without its copy of the enclosure's shape is brought in line with the enclosure, as one of an older
    // file is: it takes the enclosure's edge and far-field microphone, and its elements the places of its cones.
    if (is_under(damaged, "speakers[0].nearfield_splice.geometry") &&
        (is_under(path, "speakers[0].nearfield_splice") || is_under(path, "speakers[0].radiators")))
        return true;
    if (damaged == "speaker_geometry" || damaged == "speaker_geometry.enclosures")
        return shape_of(path) == "speakers[].enclosure_id" || is_under(path, "speaker_geometry");
    return false;
}

/// What an older version's file lacks, and what a repair fills as for such a file without a word: the format
/// mark, a correction's order of stages, a driver's enclosure and the system's reference.
bool older_files_lack(const Path& path) {
    const std::string shape = shape_of(path);
    // Derived from the aimed cone, a damaged reference point is replaced as a stale one would be.
    if (path == "speaker_geometry.enclosures[0].reference_u_mm" ||
        path == "speaker_geometry.enclosures[0].reference_v_mm")
        return true;
    // A splice without its copy of the enclosure's shape takes the enclosure's, and with it the enclosure's edge.
    if (shape == "speakers[].nearfield_splice.geometry" || shape == "speakers[].nearfield_splice.baffle_edge")
        return true;
    return shape == "_format_version" || shape.ends_with("cor.calculation_order") ||
           shape.ends_with("cor.calculation_order[]") || shape == "speakers[].enclosure_id" ||
           shape == "speaker_geometry.system_reference";
}

/// Whether one of the texts names `named` as the loader names it: whose it is, the parts that hold it, and the value
/// itself, in that order.
bool names(const std::vector<std::string>& told, const NamedPlace& named) {
    // The project's own parts are named without it.
    std::vector<std::string_view> words;
    for (std::string_view where = named.where; !where.empty();) {
        const std::size_t comma = std::min(where.find(", "), where.size());
        words.push_back(where.substr(0, comma));
        where.remove_prefix(std::min(comma + 2, where.size()));
    }
    if (words.size() == 1 && words.front() == tr("project", "projet"))
        words.clear();
    words.push_back(named.what.name);
    return std::ranges::any_of(told, [&](std::string_view text) {
        std::size_t at = 0;
        for (const std::string_view word : words) {
            at = text.find(word, at);
            if (at == std::string_view::npos)
                return false;
            at += word.size();
        }
        return true;
    });
}

/// Whether the opened file lacks an element of a list that holds the one at `element` ("speakers[0].measurements[2]"):
/// `changed` names an element of a list of records only where one of the two files lacks it.
bool loses_an_element(std::string_view element, const std::set<Path>& changed) {
    const std::string_view list = element.substr(0, element.rfind('['));
    const auto first = changed.lower_bound(sformat("{}[", list));
    return std::any_of(first, changed.end(), [&](std::string_view path) {
        return path.starts_with(list) && path.substr(list.size()).starts_with('[') && path.ends_with(']') &&
               path.find('.', list.size()) == std::string_view::npos;
    });
}

/// Whether one of the texts names the damage at `path` as the loader names values: the value itself, or the element
/// of a list that it cost, by the names of the clean project or of the one opened (whose names a damage may change).
/// A measurement's value is named as such unless a measurement or a driver was left out. `changed` holds the paths
/// that the opened file changes of the clean one.
bool names_damage(const std::vector<std::string>& told, const Path& path, std::span<const Path> members,
                  const Project& clean, const Project& opened, const std::set<Path>& changed) {
    std::vector<std::string_view> places{path};
    places.insert(places.end(), members.begin(), members.end());
    std::vector<std::string_view> elements;
    for (std::size_t end = path.rfind(']'); end != Path::npos && end > 0; end = path.rfind(']', end - 1))
        if (end + 1 < path.size())
            elements.push_back(std::string_view(path).substr(0, end + 1));
    const bool of_a_measurement =
        std::ranges::any_of(elements, [](std::string_view element) { return element.contains(".measurements["); });
    if (!of_a_measurement ||
        std::ranges::any_of(elements, [&](std::string_view element) { return loses_an_element(element, changed); }))
        places.insert(places.end(), elements.begin(), elements.end());
    for (const std::string_view at : places)
        for (const Project* project : {&clean, &opened})
            for (const bool left_out : {false, true})
                if (const NamedPlace named = named_key_path(at, *project, left_out);
                    !named.what.name.empty() && names(told, named))
                    return true;
    return false;
}

/// What the oldest files lack, taken away or emptied: a repair fills it as for them, and tells of what it did rather
/// than of the value (the THD graph's switch takes the Phase graph's; drivers are placed in enclosures with cones).
bool is_told_by_its_repair(const Case& row) {
    const std::string shape = shape_of(row.path);
    return (row.name == "missing" || row.name == "empty" || row.name == "emptied") &&
           (shape == "show_thd" || shape == "speakers[].radiators" || shape == "speaker_geometry" ||
            shape == "speaker_geometry.enclosures");
}

/// Opens one damaged file and adds what is wrong with the outcome to `failures`. `project` is the clean file's, by
/// whose names a value is told.
void check(const Case& row, const std::string& clean, const Project& project, const fs::path& damaged_file,
           std::vector<std::string>& failures) {
    const std::string where = row.second.empty() ? sformat("{} at {}", row.name, row.path)
                                                 : sformat("{} at {} and {}", row.name, row.path, row.second);
    std::vector<Path> damaged{row.path};
    if (!row.second.empty())
        damaged.push_back(row.second);
    if (!write_file_atomically(damaged_file, row.damaged, {.durable = false})) {
        failures.push_back(sformat("{}: cannot be written", where));
        return;
    }
    const Opened opened = open(damaged_file);
    if (!opened.saved) {
        // Only a file that cannot say which version wrote it is refused, and it says why.
        if (row.path != "version" || !opened.saved.error().contains("version"))
            failures.push_back(sformat("{}: refused: {}", where, opened.saved.error()));
        return;
    }
    const std::string& saved = *opened.saved;
    // Nothing but the damaged value differs from what the clean file opens with.
    std::set<Path> lost, changed_paths;
    for (const std::vector<Path>& paths : {changed(clean, saved), changed(saved, clean)})
        for (const Path& path : paths) {
            changed_paths.insert(path);
            if (std::ranges::none_of(damaged, [&](const Path& at) { return may_change(at, path); }))
                lost.insert(path);
        }
    if (!lost.empty())
        failures.push_back(sformat("{}: also changes {}", where, join(std::vector(lost.begin(), lost.end()), ", ")));
    // What the damaged file holds and the project does not is told.
    const std::vector<Path> replaced_values = changed(row.damaged, saved);
    std::vector<Path> unkept = replaced_values;
    if (std::ranges::all_of(unkept, older_files_lack))
        unkept.clear();
    if (!unkept.empty() && opened.told.empty())
        failures.push_back(sformat("{}: silent, though {} is not kept", where, join(unkept, ", ")));
    if (row.is_told_whatever_it_costs && opened.told.empty())
        failures.push_back(sformat("{}: silent", where));
    // Told of it, and not only of something else.
    if (!opened.told.empty() && !tells_of(row, opened.told))
        failures.push_back(sformat("{}: told only {}", where, join(opened.told, " / ")));
    // A far value that the project keeps as it is must be one that its computations can use.
    const bool is_far = row.name == far_above || row.name == far_below;
    if (is_far && opened.told.empty() && std::ranges::find(replaced_values, row.path) == replaced_values.end() &&
        !is_far_value_kept(shape_of(row.path)))
        failures.push_back(sformat("{}: kept without a word", where));
    // One that it keeps, check_project names.
    const auto n_kept_far =
        std::ranges::count_if(damaged, [&](const Path& at) { return is_far_value_kept(shape_of(at)); });
    if (is_far && std::cmp_less(unused_value_notes(opened.project).size(), n_kept_far))
        failures.push_back(sformat("{}: kept, and check_project does not name it", where));
    // What is told names the value damaged, or of a key that a record does not know, the record. Of two far values,
    // each is named unless it is one that the project keeps without a word.
    for (const Path& at : damaged) {
        const bool to_name = damaged.size() == 1 ? !opened.told.empty() && !is_told_by_its_repair(row)
                                                 : !is_far_value_kept(shape_of(at)) && !older_files_lack(at);
        if (to_name && !names_damage(opened.told, at, row.members, project, opened.project, changed_paths)) {
            const NamedPlace named = named_key_path(at, project);
            failures.push_back(sformat("{}: names not {} / {}, told {}", where, named.where, named.what.name,
                                       join(opened.told, " / ")));
        }
    }
    if (row.loses_too_little_to_tell && !unkept.empty())
        failures.push_back(sformat("{}: changes {}", where, join(unkept, ", ")));
}

/// Checks every case against the clean text that `project` opens from, and adds a failure for each fault found.
void check_all(std::span<const Case> cases, const std::string& text, const Project& project, const fs::path& folder) {
    // The cases share nothing but the clean text, so they run side by side.
    const std::size_t n_workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::vector<std::string>> found(n_workers);
    std::atomic<std::size_t> next = 0;
    {
        std::vector<std::jthread> workers;
        for (std::size_t worker = 0; worker < n_workers; ++worker)
            workers.emplace_back([&, worker] {
                const fs::path damaged_file = folder / sformat("damaged-{}.kvl", worker);
                for (std::size_t i = next++; i < cases.size(); i = next++)
                    check(cases[i], text, project, damaged_file, found[worker]);
            });
    }
    std::vector<std::string> failures;
    for (std::vector<std::string>& some : found)
        failures.insert(failures.end(), some.begin(), some.end());
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_THAT(failures, testing::IsEmpty()) << failures.size() << " of " << cases.size() << " cases";
}

/// The rich project's file, as the project saves it on opening, and the project that it opens as.
class EveryDamage : public testing::Test {
protected:
    void SetUp() override {
        const fs::path clean_file = folder / "clean.kvl";
        ASSERT_TRUE(write_project_file(clean_file, rich_project()));
        const Opened clean = open(clean_file);
        ASSERT_TRUE(clean.saved) << clean.saved.error();
        ASSERT_THAT(clean.told, testing::IsEmpty());
        text = *clean.saved;
        project = load_project_file(clean_file).value().project;
    }

    TemporaryFolder folder;
    std::string text;
    Project project;
};

TEST_F(EveryDamage, CostsOnlyTheDamagedValueAndIsNamed) {
    std::vector<Case> cases = Generator(text).run();
    if (const char* only = std::getenv("EVERY_DAMAGE_FIRST"))
        cases.resize(std::min<std::size_t>(cases.size(), std::stoul(only)));
    std::set<std::string> paths;
    for (const Case& row : cases)
        paths.insert(row.path);
    EXPECT_GT(paths.size(), 400U);
    EXPECT_GT(cases.size(), 1500U);
    std::cout << paths.size() << " key paths, " << cases.size() << " cases\n";

    check_all(cases, text, project, folder.path());
}

TEST_F(EveryDamage, TwoFarValuesAtOnceAreBothNamedAndCostNothingElse) {
    const std::vector<Case> cases = far_value_pairs(text);
    EXPECT_GT(cases.size(), 100U);
    check_all(cases, text, project, folder.path());
}

} // namespace
} // namespace korvel::app
