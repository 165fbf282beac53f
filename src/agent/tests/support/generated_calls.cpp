#include "agent/tests/support/generated_calls.h"

#include "app/filters/iir_rules.h"
#include "base/unicode.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "project/tables.h"
#include "records/compare.h"
#include "records/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <ranges>
#include <regex>
#include <set>
#include <tuple>

namespace korvel::agent::generated {
namespace {

using project::Project;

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

/// Edits of lists and of the measurements, whose arguments no field's kind gives; "{wav}" is a file to import.
constexpr std::pair<std::string_view, std::string_view> whole_edit_calls[] = {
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

std::string_view arguments_for(std::string_view tool, std::string_view key) {
    for (const auto& [name, property, arguments] : property_arguments)
        if (name == tool && property == key)
            return arguments;
    return {};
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

/// The values of a number from its range: the one its description gives, else the one its tool names in refusing a
/// value far out of any range; 1 and 2 where neither gives one. Whole for a whole number. Inside, a third and two
/// thirds into the range; over the whole space, besides, each end, just past each end, and a value between the two
/// thirds with more digits than any reply prints, which rounds (a half for a whole number, which is refused).
std::vector<double> range_numbers(const Field& field, const std::string& refusal, Spread spread) {
    std::optional<std::pair<double, double>> range = range_in(std::string(field.description));
    if (!range)
        range = range_in(refusal);
    const bool whole = field.kind.base != Kind::Base::Number;
    if (!range)
        return spread == Spread::Inside ? std::vector<double>{1, 2}
                                        : std::vector<double>{1, 2, 0, -1, whole ? 1.5 : 1.23456789};
    std::vector<double> numbers{into_range(*range, 1.0 / 3, whole), into_range(*range, 2.0 / 3, whole)};
    if (spread == Spread::Inside)
        return numbers;
    const auto [low, high] = std::minmax(range->first, range->second);
    const double past = whole ? 1.0 : std::max((high - low) / 100, 1e-3);
    const double odd = low + (high - low) * 0.4567 + (whole ? 0.5 : 0.000123456789);
    numbers.insert(numbers.end(), {low, high, low - past, high + past, whole ? std::floor(odd) + 0.5 : odd});
    return numbers;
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
std::vector<std::string> record_values(const Record& record, const FarRefusal& refused, std::string_view needs,
                                       Spread spread) {
    std::vector<std::string> values;
    for (const Field& field : record.fields) {
        const auto in_object = [&](const std::string& value) { return object_with(needs, field.key, value); };
        for (const std::string& value : field_values(
                 field, [&](const std::string& far) { return refused(in_object(far)); }, {}, spread))
            values.push_back(in_object(value));
    }
    return values;
}

/// A list: of every word its description lists, in their order and turned round, for a list of words; of two rows of
/// numbers, one number from each range its description gives, for a table; else of one item, each value of an item
/// (an object with what `item_needs` gives).
std::vector<std::string> list_values(const Field& field, const FarRefusal& refused, std::string_view item_needs,
                                     Spread spread) {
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
             item, [&](const std::string& far) { return refused(sformat("[{}]", far)); }, item_needs, spread))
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

std::string_view item_arguments_for(std::string_view tool, std::string_view list) {
    for (const auto& [name, key, arguments] : item_arguments)
        if (name == tool && key == list)
            return arguments;
    return {};
}

bool is_context(std::string_view key) {
    return std::ranges::find(context_arguments, key, &std::pair<std::string_view, std::string_view>::first) !=
           std::end(context_arguments);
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

} // namespace

bool changes_the_project(const Tool& tool) {
    return tool.hints != Hints::Read && tool.hints != Hints::ReadOpenWorld;
}

std::vector<std::string> field_values(const Field& field, const FarRefusal& refused, std::string_view item_needs,
                                      Spread spread) {
    const Kind kind = field.kind;
    if (kind.base == Kind::Base::Any)
        return any_values(field);
    if (kind.array_depth > 0)
        return list_values(field, refused, item_needs, spread);
    if (kind.base == Kind::Base::Boolean)
        return {"true", "false"};
    if (kind.base == Kind::Base::Map)
        return {R"({"1":1,"2":2})", R"({"1":2,"2":1})"};
    if (kind.base == Kind::Base::Record)
        return record_values(*kind.record, refused, item_needs, spread);
    if (is_number(kind)) {
        std::vector<std::string> values;
        for (const double value : range_numbers(field, refused("1e9"), spread))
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
std::vector<Case> property_cases(const Tool& tool, const Refusal& refusal, Spread spread) {
    std::vector<Case> cases;
    for (const Field& field : tool.fields) {
        if (is_context(field.key))
            continue;
        const FarRefusal refused = [&](const std::string& far) {
            return refusal(tool.name, with_context(tool, field.key, far));
        };
        const std::vector<std::string> values =
            field_values(field, refused, item_arguments_for(tool.name, field.key), spread);
        EXPECT_FALSE(values.empty()) << tool.name << "." << field.key
                                     << " takes no value that its kind and description give";
        for (const std::string& value : values)
            cases.push_back(
                {std::string(tool.name), with_context(tool, field.key, value), sformat("{}.{}", tool.name, field.key)});
    }
    return cases;
}

std::span<const std::pair<std::string_view, std::string_view>> whole_edits() {
    return whole_edit_calls;
}

MeasuredTwoWay::MeasuredTwoWay() {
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

std::string MeasuredTwoWay::arguments_of(const Case& edit) const {
    std::string arguments = edit.arguments;
    if (const std::size_t at = arguments.find("{wav}"); at != std::string::npos)
        arguments.replace(at, 5, (folder / "w_H45.wav").string());
    return arguments;
}

void MeasuredTwoWay::reopen() {
    open(opened);
    session.project_path = folder / "opened.kvl";
}

} // namespace korvel::agent::generated
