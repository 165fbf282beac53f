#include "agent/tests/support/assistant_app.h"
#include "agent/tool_table.h"
#include "app/filters/iir_rules.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "project/tables.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <regex>
#include <set>
#include <tuple>

namespace korvel::agent {
namespace {

using project::Project;
using testing::HasSubstr;

/// The tools that change something other than the project's records, or replace the project whole: they take no undo
/// step of their own edit, and have tests of their own.
const std::set<std::string_view, std::less<>> not_edits = {
    "dsp3_clone",
    "dsp3_connect",
    "dsp3_identify",
    "dsp3_input_eq",
    "dsp3_limiter",
    "dsp3_live",
    "dsp3_reset_presets",
    "dsp3_routing",
    "dsp3_settings",
    "dsp3_upload",
    "export",
    "export_hfd",
    "export_iir",
    "export_measurement",
    "export_report",
    "export_total_ir",
    "halt_turntable",
    "import_mic_calibration",
    "measure_soundcard_calibration",
    "move_turntable",
    "new_project",
    "open_project",
    "redo",
    "save_project",
    "set_audio_setup",
    "set_preferences",
    "set_turntable",
    "show_window",
    "undo",
};

/// The arguments that name what a tool edits, for the tools that take them.
constexpr std::pair<std::string_view, std::string_view> context_arguments[] = {
    {"driver", "1"}, {"side", R"("lp")"}, {"of", R"("fir")"}};

/// What a property needs beside it to reach the edit that it makes; the first driver's first IIR filter is a peaking
/// one, its low-pass linked with the second driver's high-pass. A "driver" here takes the place of the context's.
constexpr std::tuple<std::string_view, std::string_view, std::string_view> property_arguments[] = {
    {"delete_measurement", "plane", R"("angle":60)"},
    {"edit_drivers", "name", R"("action":"add","driver":null)"},
    {"edit_drivers", "to", R"("action":"copy_parameters")"},
    {"edit_drivers", "to_position", R"("action":"move","driver":2)"},
    {"link_crossover", "setting", R"("action":"unshare")"},
    {"link_crossover", "with_driver", R"("action":"unlink")"},
    {"link_crossover", "with_side", R"("action":"unlink","with_driver":2)"},
    {"set_auto_eq", "freq_max_hz", R"("freq_min_hz":20)"},
    {"set_auto_eq", "loss_max_hz", R"("loss_min_hz":20)"},
    {"set_correction", "compensate_plot_delay", R"("driver":"global")"},
    {"set_correction", "export_padding", R"("driver":"global")"},
    {"set_correction", "final_window_beta", R"("driver":"global")"},
    {"set_correction", "fir_offset_delay_ms", R"("driver":"global")"},
    {"set_enclosure", "drivers", R"("enclosure":"new")"},
    {"set_enclosure", "enclosure", R"("drivers":[1])"},
    {"set_iir", "freq2_hz", R"("index":1,"type":"asym_low_shelf")"},
    {"set_iir", "list", R"("index":1,"action":"remove")"},
    {"set_iir", "q2", R"("index":1,"type":"asym_low_shelf")"},
    {"set_iir", "order", R"("index":1,"type":"butterworth")"},
    {"set_iir", "pass", R"("index":1,"type":"butterworth")"},
    {"set_measurement_settings", "window_start_ms", R"("window_stop_ms":40)"},
    {"set_measurement_settings", "window_stop_ms", R"("window_start_ms":0)"},
    {"set_nearfield_splice", "far_field_window_start_ms", R"("far_field_window_stop_ms":9000)"},
    {"set_nearfield_splice", "far_field_window_stop_ms", R"("far_field_window_start_ms":0)"},
    {"set_nearfield_splice", "level_match_low_hz", R"("level_match_high_hz":250)"},
    {"set_nearfield_splice", "transition_start_hz", R"("transition_stop_hz":900)"},
};

/// What an item of a list of objects needs beside the field that the generator sets in it, by tool and list.
constexpr std::tuple<std::string_view, std::string_view, std::string_view> item_arguments[] = {
    {"set_target_curve", "filters", R"("type":"peq","freq_hz":1000)"},
};

/// What every property of a tool needs beside it, unless the property is one of these arguments itself.
constexpr std::pair<std::string_view, std::string_view> tool_arguments[] = {
    {"import_measurements", R"("files":["{wav}"])"},
    {"measure_turntable", R"("step":45)"},
    {"set_enclosure", R"("enclosure":"new","drivers":[1])"},
    {"set_iir", R"("index":1)"},
};

/// Properties whose generated values cannot edit here, each with the reason; the test fails when one of them edits.
constexpr std::tuple<std::string_view, std::string_view, std::string_view> not_settable_here[] = {
    {"set_driver_geometry", "enclosure", "names an enclosure: the project's only one holds the driver already"},
    {"set_driver", "export_padding", "a driver's own only with per-driver lengths: set_project's otherwise"},
    {"set_iir", "include_in_optimization", "a locked Auto EQ filter's: the Auto EQ run below makes none locked"},
    {"set_iir", "index", "names the filter that the others edit"},
    {"import_measurements", "files", "names the files to import: given whole below"},
    {"set_nearfield_splice", "action", "the driver has no near-field elements to splice"},
    {"set_measurement_settings", "mic_calibration", "names an installed calibration: none is installed here"},
    {"set_measurement_settings", "soundcard_calibration", "names an installed calibration: none is installed here"},
    {"set_measurement_settings", "sync_delay_to_all", "copies the delay to drivers that already share it"},
    {"set_project", "loudspeaker_distances_m", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_average", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_dimensions_m", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_shared_phase", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "sample_rate_hz", "one of the listed rates: given whole below"},
    {"set_auto_eq", "room_modes", "Room Calibration's: this is a loudspeaker"},
    {"set_spl_calibration", "open_panel", "opens the panel, which changes nothing"},
    {"set_target_curve", "export_path", "writes the target to a file, which changes nothing"},
    {"set_target_curve", "import_path", "reads a file of points: given whole below"},
    {"set_view", "horizontal_angle", "Korvel's own setting, not the project's"},
    {"set_view", "vertical_angle", "Korvel's own setting, not the project's"},
};

/// Edits of lists and of the measurements, whose arguments no field's kind gives; "{wav}" is a file to import.
constexpr std::pair<std::string_view, std::string_view> whole_edits[] = {
    {"set_iir", R"({"driver": 1, "action": "add", "type": "peaking", "freq_hz": 1000, "gain_db": -3, "q": 2})"},
    {"set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "vent", "sd_cm2": 30}]})"},
    {"set_target_curve", R"({"driver": 1, "of": "fir", "preset": "harman"})"},
    {"set_enclosure", R"({"enclosure": "new", "drivers": [1]})"},
    {"import_measurements", R"({"driver": 1, "files": ["{wav}"]})"},
    {"complete_by_symmetry", R"({"driver": 1, "plane": "h"})"},
    {"delete_measurement", R"({"driver": 1, "angle": 30})"},
    {"set_project", R"({"sample_rate_hz": 96000})"},
    {"set_project", R"({"sample_rate_hz": 48000})"},
    {"set_project", R"({"fir_taps": 2048})"},
    {"set_project", R"({"global_fir_taps": 2048})"},
    {"link_crossover", R"({"driver": 1, "side": "low_pass", "action": "unlink"})"},
    {"link_crossover", R"({"driver": 2, "side": "low_pass", "action": "link", "with_driver": 1})"},
    {"link_crossover", R"({"driver": 1, "side": "low_pass", "action": "unshare", "setting": "freq"})"},
    {"auto_eq", R"({"driver": 1})"},
    {"set_driver", R"({"driver": 1, "enabled": true})"},
    {"set_driver", R"({"driver": 2, "enabled": true, "delay_ms": 0.5, "gain_db": 3})"},
    {"auto_align", "{}"},
    {"auto_level", "{}"},
    {"edit_drivers", R"({"action": "move", "driver": 2, "to_position": 1})"},
    {"edit_drivers", R"({"action": "solo", "driver": 1})"},
    {"edit_drivers", R"({"action": "enable_all"})"},
    {"edit_drivers", R"({"action": "add", "name": "Mid"})"},
    {"edit_drivers", R"({"action": "copy_parameters", "driver": 1, "to": [3]})"},
    {"edit_drivers", R"({"action": "remove", "driver": 3})"},
};

/// The tools whose `driver` names one driver's own setting among the whole project's: the generator gives it none.
const std::set<std::string_view, std::less<>> without_context = {"set_project"};

/// One call of the generator; `property` is "tool.key" for a value that the generator chose, else empty.
struct Case {
    std::string tool;
    std::string arguments;
    std::string property;
};

bool changes_the_project(const Tool& tool) {
    return tool.hints != Hints::Read && tool.hints != Hints::ReadOpenWorld;
}

std::string_view arguments_for(std::string_view tool, std::string_view key) {
    for (const auto& [name, property, arguments] : property_arguments)
        if (name == tool && property == key)
            return arguments;
    return {};
}

std::string_view item_arguments_for(std::string_view tool, std::string_view list) {
    for (const auto& [name, key, arguments] : item_arguments)
        if (name == tool && key == list)
            return arguments;
    return {};
}

std::string with_context(const Tool& tool, std::string_view key, std::string_view value) {
    const std::string_view needed = arguments_for(tool.name, key);
    std::string arguments = "{";
    for (const auto& [context, given] : context_arguments)
        if (!without_context.contains(tool.name) && !needed.contains(sformat(R"("{}":)", context)) &&
            std::ranges::find(tool.fields, context, &Field::key) != tool.fields.end())
            arguments += sformat(R"("{}":{},)", context, given);
    for (const auto& [name, given] : tool_arguments)
        if (name == tool.name && !given.contains(sformat(R"("{}":)", key)) && !needed.contains(given))
            arguments += sformat("{},", given);
    if (!needed.empty())
        arguments += sformat("{},", needed);
    return arguments + sformat(R"("{}":{}}})", key, value);
}

bool is_context(std::string_view key) {
    return std::ranges::find(context_arguments, key, &std::pair<std::string_view, std::string_view>::first) !=
           std::end(context_arguments);
}

/// The ends of each range that a text gives, in their order: "-100 to 1000", "-20 to +20", "1–21000", "between 32
/// and 65536", "from 18857 Hz (…) to 23657 Hz", "16 taps or more, up to the FIR's 1024 taps".
std::vector<std::pair<double, double>> ranges_in(const std::string& text) {
    static const std::string number = R"(([-+]?[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?))";
    static const std::regex ranges[] = {
        std::regex(number + R"(\s*(?:to|–|and)\s*)" + number),
        std::regex("from " + number + R"([^0-9]*? to )" + number),
        std::regex(number + R"( taps or more, up to the FIR's )" + number),
    };
    std::map<std::ptrdiff_t, std::pair<double, double>> found_at;
    for (const std::regex& range : ranges)
        for (std::sregex_iterator found(text.begin(), text.end(), range), end; found != end; ++found)
            found_at.try_emplace(found->position(), std::stod((*found)[1].str()), std::stod((*found)[2].str()));
    std::vector<std::pair<double, double>> in_order;
    for (const auto& [at, range] : found_at)
        in_order.push_back(range);
    return in_order;
}

std::optional<std::pair<double, double>> range_in(const std::string& text) {
    const std::vector<std::pair<double, double>> ranges = ranges_in(text);
    return ranges.empty() ? std::nullopt : std::optional(ranges.front());
}

/// The point a fraction of the way through a range, whole or to a thousandth.
double into_range(std::pair<double, double> range, double fraction, bool whole) {
    const double value = range.first + fraction * (range.second - range.first);
    return whole ? std::round(value) : std::round(value * 1000) / 1000;
}

/// Two values of a number, a third and two thirds into its range: the one its description gives, else the one its
/// tool names in refusing a value far out of any range; 1 and 2 where neither gives one. Whole for a whole number.
std::array<double, 2> two_numbers(const Field& field, const std::string& refusal) {
    std::optional<std::pair<double, double>> range = range_in(std::string(field.description));
    if (!range)
        range = range_in(refusal);
    if (!range)
        return {1, 2};
    const bool whole = field.kind.base != Kind::Base::Number;
    return {into_range(*range, 1.0 / 3, whole), into_range(*range, 2.0 / 3, whole)};
}

bool is_number(Kind kind) {
    using enum Kind::Base;
    return kind.array_depth == 0 && (kind.base == Number || kind.base == Whole || kind.base == U8 || kind.base == U16 ||
                                     kind.base == U32 || kind.base == I32);
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \"");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \"") - first + 1));
}

/// The words of a list "a, b (what b does) or c", one clause of a description: a piece that starts as prose ("or for
/// a DSP not listed q_of_the_peak") gives its last word, a name of several words ("Asym Low Shelf") stays whole.
std::vector<std::string> list_words(std::string_view clause) {
    static const std::regex separator(R"(,\s*(?:or\s+)?|\s+or\s+)");
    const std::string text(clause);
    std::vector<std::string> words;
    for (std::sregex_token_iterator piece(text.begin(), text.end(), separator, -1), end; piece != end; ++piece) {
        std::string word = trimmed(piece->str());
        if (word.starts_with("or "))
            word = word.substr(3);
        if (word.empty())
            continue;
        if (word.find(' ') != std::string::npos && !std::isupper(static_cast<unsigned char>(word[0])))
            word = word.substr(word.rfind(' ') + 1);
        words.push_back(trimmed(word));
    }
    return words;
}

/// Whether a word of a list names a value rather than a thing: one token, or a capitalised name.
bool is_value_word(const std::string& word) {
    static const std::regex value(R"([A-Za-z0-9_/+-]+|[A-Z][A-Za-z0-9-]*(?: [A-Z][A-Za-z0-9-]*)+)");
    return std::regex_match(word, value);
}

/// The values that a word property's description lists: its quoted words, else the clause of its description that
/// lists the most words, what each does (in brackets) left out.
std::vector<std::string> word_values(const Field& field) {
    std::string description(field.description);
    static const std::regex quoted("\"([^\"]+)\"");
    std::vector<std::string> words;
    for (std::sregex_iterator found(description.begin(), description.end(), quoted), end; found != end; ++found)
        if (std::ranges::find(words, (*found)[1].str()) == words.end())
            words.push_back((*found)[1].str());
    if (words.size() >= 2)
        return words;
    // Brackets within brackets: the innermost first.
    static const std::regex bracket(R"(\s*\([^()]*\))");
    for (std::string shorter; (shorter = std::regex_replace(description, bracket, "")) != description;)
        description = shorter;
    static const std::regex clause_end(R"(\. |; |: )");
    std::vector<std::string> best;
    for (std::sregex_token_iterator clause(description.begin(), description.end(), clause_end, -1), end; clause != end;
         ++clause) {
        std::vector<std::string> listed = list_words(clause->str());
        std::erase_if(listed, [](const std::string& word) { return !is_value_word(word); });
        if (listed.size() > best.size())
            best = std::move(listed);
    }
    return best;
}

/// What a tool answers to a call whose value of the property holds "1e9" in place of one number, which the call gives
/// far out of range on either side.
using FarRefusal = std::function<std::string(const std::string&)>;

std::vector<std::string> field_values(const Field& field, const FarRefusal& refused, std::string_view item_needs = {});

/// An object that sets `key` to `value`, with what `needs` gives beside it ("key":value pairs) unless it sets `key`.
std::string object_with(std::string_view needs, std::string_view key, const std::string& value) {
    std::string object = "{";
    const std::string own = sformat(R"("{}":)", key);
    for (const auto piece : std::views::split(needs, ',')) {
        const std::string_view pair(piece.begin(), piece.end());
        if (!pair.empty() && !pair.starts_with(own))
            object += sformat("{},", pair);
    }
    return object + sformat("{}{}}}", own, value);
}

/// A text of its own for each value: `"one"`, `"two"`.
std::vector<std::string> json_texts(const std::vector<std::string>& words) {
    std::vector<std::string> texts;
    for (const std::string& word : words)
        texts.push_back(Json(word).text());
    return texts;
}

/// An object of a record: for each of its fields, each of that field's values, alone or with what `needs` gives.
std::vector<std::string> record_values(const Record& record, const FarRefusal& refused, std::string_view needs) {
    std::vector<std::string> values;
    for (const Field& field : record.fields) {
        const auto in_object = [&](const std::string& value) { return object_with(needs, field.key, value); };
        for (const std::string& value :
             field_values(field, [&](const std::string& far) { return refused(in_object(far)); }))
            values.push_back(in_object(value));
    }
    return values;
}

/// A list: of every word its description lists, in their order and turned round, for a list of words; of two rows of
/// numbers, one number from each range its description gives, for a table; else of one item, each value of an item
/// (an object with what `item_needs` gives).
std::vector<std::string> list_values(const Field& field, const FarRefusal& refused, std::string_view item_needs) {
    Field item = field;
    --item.kind.array_depth;
    if (item.kind.array_depth == 0 && item.kind.base == Kind::Base::String) {
        std::vector<std::string> words = json_texts(word_values(field));
        if (words.size() < 2)
            return {R"(["Edited once"])"};
        std::string listed = sformat("[{}]", join(words, ","));
        std::ranges::reverse(words);
        return {listed, sformat("[{}]", join(words, ","))};
    }
    if (item.kind.array_depth == 1 && is_number(Kind{item.kind.base})) {
        const std::vector<std::pair<double, double>> ranges = ranges_in(std::string(field.description));
        const auto row = [&](double fraction, bool turned) {
            std::vector<std::string> numbers;
            for (std::size_t at = 0; at < ranges.size(); ++at)
                numbers.push_back(
                    sformat("{}", into_range(ranges[at], turned && at % 2 ? 1 - fraction : fraction, false)));
            return sformat("[{}]", join(numbers, ","));
        };
        if (ranges.empty())
            return {};
        return {sformat("[{},{}]", row(1.0 / 3, false), row(2.0 / 3, false)),
                sformat("[{},{}]", row(1.0 / 3, true), row(2.0 / 3, true))};
    }
    std::vector<std::string> values;
    for (const std::string& value : field_values(
             item, [&](const std::string& far) { return refused(sformat("[{}]", far)); }, item_needs))
        values.push_back(sformat("[{}]", value));
    return values;
}

/// A value of any kind, as its description tells: each word it quotes, the first two drivers where it takes a number,
/// lists of them where it takes a list, and a list of as many numbers as a list that it names ("[L, W, H]"), in
/// order and turned round.
std::vector<std::string> any_values(const Field& field) {
    const std::string description(field.description);
    static const std::regex quoted("\"([^\"]+)\"");
    std::vector<std::string> values;
    for (std::sregex_iterator found(description.begin(), description.end(), quoted), end; found != end; ++found)
        values.push_back(Json((*found)[1].str()).text());
    static const std::regex named_list(R"(\[([A-Za-z]+(?:, [A-Za-z]+)+)\])");
    if (std::smatch found; std::regex_search(description, found, named_list)) {
        std::vector<std::string> numbers;
        for (std::size_t count = std::ranges::count(found[1].str(), ',') + 1; numbers.size() < count;)
            numbers.push_back(sformat("{}", numbers.size() + 1));
        values.push_back(sformat("[{}]", join(numbers, ",")));
        std::ranges::reverse(numbers);
        values.push_back(sformat("[{}]", join(numbers, ",")));
    }
    if (values.empty() && description.contains("name"))
        values = json_texts({"Edited once", "Edited twice"});
    static const std::regex id(R"(\bid\b|number)");
    if (std::regex_search(description, id)) {
        values.insert(values.end(), {"1", "2"});
        if (description.contains("list") || field.kind.array_depth > 0)
            values.insert(values.end(), {"[1]", "[2]"});
    }
    return values;
}

/// The values of a field, as JSON texts, from its kind and its description: every switch both ways, every number at
/// a third and two thirds of its range, every word that its description lists, two texts for a free text, objects
/// and lists made of those.
std::vector<std::string> field_values(const Field& field, const FarRefusal& refused, std::string_view item_needs) {
    const Kind kind = field.kind;
    if (kind.base == Kind::Base::Any)
        return any_values(field);
    if (kind.array_depth > 0)
        return list_values(field, refused, item_needs);
    if (kind.base == Kind::Base::Boolean)
        return {"true", "false"};
    if (kind.base == Kind::Base::Record)
        return record_values(*kind.record, refused, item_needs);
    if (is_number(kind)) {
        std::vector<std::string> values;
        for (const double value : two_numbers(field, refused("1e9")))
            values.push_back(sformat("{}", value));
        return values;
    }
    if (kind.base == Kind::Base::String) {
        std::vector<std::string> words = word_values(field);
        if (words.size() < 2)
            words = {"Edited once", "Edited twice"};
        return json_texts(words);
    }
    return {};
}

/// The editing tools are walked in this many shares, each its own test, so that ctest runs them side by side and
/// each keeps within a sanitizer's time.
constexpr int undo_shares = 12;

/// The share that walks a tool's edits: its place among the editing tools, dealt out in turn.
int share_of(std::string_view name) {
    int place = 0;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name))
            continue;
        if (tool.name == name)
            return place % undo_shares;
        ++place;
    }
    return -1;
}

/// Every property of every editing tool of a share, with the values that `field_values` finds for it. `refusal` answers
/// what a tool says to a call, as its refusal; it must leave the project as it was.
std::vector<Case> edit_cases(const std::function<std::string(std::string_view, const std::string&)>& refusal,
                             int share) {
    std::vector<Case> cases;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name) || share_of(tool.name) != share)
            continue;
        for (const Field& field : tool.fields) {
            if (is_context(field.key))
                continue;
            const FarRefusal refused = [&](const std::string& far) {
                return refusal(tool.name, with_context(tool, field.key, far));
            };
            const std::vector<std::string> values =
                field_values(field, refused, item_arguments_for(tool.name, field.key));
            EXPECT_FALSE(values.empty()) << tool.name << "." << field.key
                                         << " takes no value that its kind and description give";
            for (const std::string& value : values)
                cases.push_back({std::string(tool.name), with_context(tool, field.key, value),
                                 sformat("{}.{}", tool.name, field.key)});
        }
    }
    for (const auto& [tool, arguments] : whole_edits)
        if (share_of(tool) == share)
            cases.push_back({std::string(tool), std::string(arguments), {}});
    return cases;
}

/// The keys of the project file whose values differ, with a driver's as "speakers[i].key".
std::string differing_fields(const Project& a, const Project& b) {
    const auto fields = [](const Project& project) {
        Project settled = project;
        for (project::Driver& driver : settled.speakers)
            driver = project::without_results(driver);
        return Json::parse(records::to_json(settled).value()).value();
    };
    const Json left = fields(a);
    const Json right = fields(b);
    std::string names;
    for (const auto& [key, value] : *left.object()) {
        if (key != "speakers") {
            if (value != right[key])
                names += key + " ";
            continue;
        }
        const std::span<const Json> others = right[key].items();
        for (std::size_t i = 0; i < value.items().size() && i < others.size(); ++i)
            for (const auto& [driver_key, driver_value] : *value.items()[i].object())
                if (driver_value != others[i][driver_key])
                    names += sformat("speakers[{}].{} ", i, driver_key);
    }
    return names;
}

/// What the user set: neither the views nor what is computed from the settings.
bool same_settings(const Project& a, const Project& b) {
    return records::equal(a, b, {.roles = records::Role::Setting, .nan_equal = true, .buffers_by_content = true});
}

/// What is shown, which no undo step holds.
bool same_view(const Project& a, const Project& b) {
    return records::equal(a, b, {.roles = records::Role::View, .nan_equal = true, .buffers_by_content = true});
}

/// What a tool that changes only what is shown says of undo.
constexpr std::string_view no_undo_step = "the view is no undo step: undo leaves it and takes back the edit before it";

/// Two drivers, the woofer measured on axis and 30° and 60° to either side, with a peaking filter, and its low-pass
/// linked with the tweeter's high-pass; the woofer is calibrated in SPL, the tweeter delayed and louder.
struct UndoSteps : testing::Test, AssistantApp {
    UndoSteps() {
        settings.nearfield_boundary_elements = false;
        // What is left to save is read after each edit, before a save of its own could take it.
        settings.auto_save_enabled = false;
        settings.show_fir_manual_delay_compensation = true;
        Project measured = engine::fixtures::two_way();
        const std::vector<engine::AnglePair> directions{{0, 0}, {30, 0}, {60, 0}};
        engine::fixtures::measure_directions(measured.speakers[0], directions,
                                             [](engine::AnglePair) { return engine::fixtures::pulse(100); });
        dsp::IIRFilter peaking = app::default_iir_filter;
        peaking.freq = 1000;
        measured.speakers[0].iir_filters.filters = {peaking};
        open(std::move(measured));
        ok("link_crossover", R"({"driver":1,"side":"low_pass","action":"link","with_driver":2})");
        ok("set_spl_calibration", R"({"driver":1,"full_scale_spl_db":110})");
        // Something for the alignment and the levelling to take back.
        ok("set_driver", R"({"driver":2,"delay_ms":0.5,"gain_db":3})");
        run_until_at_rest();
        opened = project;
        table_hardware.list_ports = [this] {
            return std::vector<devices::TablePort>{{"GRBL board", board.path(), devices::PortKind::Serial}};
        };
        table_hardware.rules_installed = [] { return true; };
        ok("set_turntable", R"({"connect": true})");
        settings.audio_settings.default_sweep_duration_seconds = 0.5;
        EXPECT_TRUE(io::write_wav_file(folder / "w_H45.wav", engine::fixtures::pulse(100), {48000}));
    }

    /// Every generated edit of a share's tools but those of the tools left out: one step, undone, redone, saved and
    /// reopened.
    void undo_every_edit(const std::set<std::string_view, std::less<>>& left_out, int share);

    Project opened;
    devices::testing::GrblSimulator board{{.time_scale = 50.0}};

    std::string arguments_of(const Case& edit) const {
        std::string arguments = edit.arguments;
        if (const std::size_t at = arguments.find("{wav}"); at != std::string::npos)
            arguments.replace(at, 5, (folder / "w_H45.wav").string());
        return arguments;
    }
};

void UndoSteps::undo_every_edit(const std::set<std::string_view, std::less<>>& left_out, int share) {
    std::size_t edit_count = 0;
    std::set<std::string, std::less<>> edited_tools;
    // What each generated property answered while it edited nothing, so that one whose values are all refused shows.
    std::map<std::string, std::string, std::less<>> unreached;
    std::set<std::string, std::less<>> reached;
    // A number far out of its range on either side is refused in words that name the range.
    const auto refusal = [this](std::string_view tool, const std::string& arguments) {
        std::string refusals;
        for (const std::string_view far : {"-1e9", "1e9"}) {
            const Reply reply =
                call(tool, arguments_of(Case{std::string(tool), replace_all(arguments, "1e9", far), {}}));
            open(opened);
            if (!reply)
                refusals += reply.error() + "\n";
        }
        return refusals;
    };
    for (const Case& edit : edit_cases(refusal, share)) {
        if (left_out.contains(edit.tool))
            continue;
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        // Each edit starts from the same project, so that what one edit leaves does not refuse the next. It has a
        // file of its own: an untitled one's changes go to the recovery file, which takes the mark of what to save.
        open(opened);
        session.project_path = folder / "opened.kvl";
        const Project before = project;
        const std::size_t steps = history.undo_steps();
        Reply reply = call(edit.tool, arguments_of(edit));
        // A measurement plays only once the user allows it.
        if (!reply && reply.error().starts_with("asked: ")) {
            windows.speaker_ir_windows[0].capture.sweep_params.duration_seconds = 0.5;
            reply = allow();
        }
        // A scan answers as it starts, and measures on.
        app::repeat_until([&] {
            advance(std::chrono::milliseconds(20));
            frame();
            return !ir_sessions[0].scan.active && !ir_sessions[1].scan.active;
        });
        run_until_at_rest();
        if (reply && same_settings(project, before) && !same_view(project, before)) {
            // Not undoable, as it says: and the history is left as it was.
            EXPECT_THAT(*reply, HasSubstr(no_undo_step));
            EXPECT_EQ(history.undo_steps(), steps);
            reached.insert(edit.property);
            edited_tools.insert(edit.tool);
            continue;
        }
        if (!reply || same_settings(project, before)) {
            EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
            EXPECT_EQ(history.undo_steps(), steps);
            if (!edit.property.empty())
                unreached[edit.property] +=
                    sformat("\n  {} -> {}", edit.arguments, reply ? "no change" : reply.error());
            continue;
        }
        ++edit_count;
        edited_tools.insert(edit.tool);
        reached.insert(edit.property);
        const Project after = project;
        // A turntable scan too, however many angles it stored.
        EXPECT_EQ(history.undo_steps(), std::min(steps + 1, app::SnapshotManager::max_history));
        EXPECT_THAT(ok("get_project"), HasSubstr("- Unsaved changes: yes\n")) << "an edit leaves something to save";
        EXPECT_TRUE(edits.project_dirty) << "and something for the automatic save to take";
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, before)) << "undo left: " << differing_fields(before, project);
        EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, after)) << "redo left: " << differing_fields(after, project);
        // What the edit left is what the file keeps.
        const std::string file = sformat(R"({{"path":"{}"}})", folder / sformat("edited-{}.kvl", edit_count));
        ok("save_project", file);
        ok("open_project", file);
        EXPECT_TRUE(same_settings(project, after)) << "reopened: " << differing_fields(after, project);
    }
    // Over 100 edits in all; the shares are dealt by tool, not by edit, so one may hold half its even part.
    EXPECT_GE(edit_count, 100u / undo_shares / 2);
    // The generator reaches every tool's edits, not only its refusals, and every property's.
    for (const Tool& tool : tool_table())
        if (changes_the_project(tool) && !not_edits.contains(tool.name) && !left_out.contains(tool.name) &&
            share_of(tool.name) == share) {
            EXPECT_TRUE(edited_tools.contains(tool.name)) << tool.name << " made no edit";
        }
    for (const auto& [tool, key, reason] : not_settable_here) {
        const std::string property = sformat("{}.{}", tool, key);
        EXPECT_FALSE(reached.contains(property)) << property << " edits: take it off the list (" << reason << ")";
        unreached.erase(property);
    }
    for (const auto& [property, answers] : unreached)
        EXPECT_TRUE(reached.contains(property)) << property << " never edited the project:" << answers;
}

class UndoStepsOfAShare : public UndoSteps, public testing::WithParamInterface<int> {};

TEST_P(UndoStepsOfAShare, EveryEditOfEveryToolIsOneStepThatUndoAndRedoGiveBackWhole) {
    undo_every_edit({}, GetParam());
}

TEST_P(UndoStepsOfAShare, EveryEditIsOneStepAlsoInFrench) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    // The scans take long, and the English pass undoes them.
    undo_every_edit({"measure_turntable"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolShares, UndoStepsOfAShare, testing::Range(0, undo_shares));

TEST_F(UndoSteps, AScanOfMoreAnglesThanTheHistoryHoldsIsOneStepAndPushesNoEarlierEditOut) {
    session.project_path = folder / "opened.kvl";
    const std::size_t steps = history.undo_steps();
    const double gain_before = project.speakers[0].gain;
    for (const std::string_view gain : {"-1", "-2", "-3"})
        ok("set_driver", sformat(R"({{"driver":1,"gain_db":{}}})", gain));
    run_until_at_rest();
    ASSERT_EQ(history.undo_steps(), steps + 3);
    const Project edited = project;

    Reply reply = call("measure_turntable", R"({"driver":2,"min_angle":0,"max_angle":55,"step":1})");
    if (!reply && reply.error().starts_with("asked: ")) {
        windows.speaker_ir_windows[1].capture.sweep_params.duration_seconds = 0.2;
        reply = allow();
    }
    ASSERT_TRUE(reply) << reply.error();
    app::repeat_until([&] {
        advance(std::chrono::milliseconds(20));
        frame();
        return !ir_sessions[1].scan.active;
    });
    run_until_at_rest();
    ASSERT_GT(project.speakers[1].measurements.size(),
              edited.speakers[1].measurements.size() + app::SnapshotManager::max_history);
    const Project scanned = project;
    EXPECT_EQ(history.undo_steps(), steps + 4);

    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, edited)) << "undo left: " << differing_fields(edited, project);
    EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, scanned)) << "redo left: " << differing_fields(scanned, project);
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    for (const double gain : {-2.0, -1.0, gain_before}) {
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_DOUBLE_EQ(project.speakers[0].gain, gain);
    }
}

/// An undo and an edit asked at once, as two clients may: the edit is a step of its own, after the undo, and one
/// undo takes back only the edit.
TEST_F(UndoSteps, AnEditAskedWithAnUndoIsAStepOfItsOwn) {
    session.project_path = folder / "opened.kvl";
    ok("set_driver", R"({"driver":1,"gain_db":-4})");
    run_until_at_rest();
    const std::vector<std::pair<std::string, std::string>> calls = {{"undo", "{}"},
                                                                    {"set_driver", R"({"driver":2,"gain_db":-5})"}};
    for (const Reply& reply : call_at_once(calls))
        EXPECT_TRUE(reply) << reply.error();
    run_until_at_rest();
    EXPECT_EQ(project.speakers[1].gain, -5);
    EXPECT_EQ(project.speakers[0].gain, opened.speakers[0].gain);
    EXPECT_THAT(refused("redo"), HasSubstr("nothing to redo"));
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, opened)) << "undo left: " << differing_fields(opened, project);
}

/// An apply of a splice whose element is not measured splices nothing: it is refused, and takes no step.
TEST_F(UndoSteps, AnApplyOfASpliceThatSplicesNothingIsNoStep) {
    session.project_path = folder / "opened.kvl";
    ok("set_nearfield_splice", R"({"driver":1,"elements":[{"kind":"cone"}]})");
    run_until_at_rest();
    const std::size_t steps = history.undo_steps();
    const Project before = project;
    EXPECT_THAT(refused("set_nearfield_splice", R"({"driver":1,"action":"apply"})"),
                HasSubstr("Not applied: Driver is not measured yet"));
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), steps);
    EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
}

TEST_F(UndoSteps, AChangeOfTheViewSaysItIsNoStepAndLeavesTheStepsBeforeIt) {
    session.project_path = folder / "opened.kvl";
    ok("set_driver", R"({"driver":1,"gain_db":-2})");
    run_until_at_rest();
    const std::size_t steps = history.undo_steps();
    for (const std::string_view view : {R"({"display_mode":"iir"})", R"({"smoothing":"1/6","show_phase":false})"})
        EXPECT_THAT(ok("set_view", view), HasSubstr(no_undo_step));
    run_until_at_rest();
    const Project viewed = project;
    EXPECT_EQ(history.undo_steps(), steps);
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, opened))
        << "undo takes back the edit before: " << differing_fields(opened, project);
    EXPECT_TRUE(same_view(project, viewed)) << "and leaves the view";
}

} // namespace
} // namespace korvel::agent
