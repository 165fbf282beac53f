#include "agent/tests/support/assistant_app.h"
#include "agent/tools/arguments.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

/// What every tool of the table does with arguments that it cannot take: a key that it does not know, at any depth
/// that its schema describes, a fraction where it counts, and a value that a filter of its type does not have.
namespace korvel::agent {
namespace {

using namespace testing;

/// A value of each field's kind: what a client that reads the schema could send.
Json sample_value(Kind kind);

Json sample_record(const Record& record) {
    Json::Object members;
    for (const Field& field : record.fields) {
        if (field.presence == Presence::Required)
            members.emplace(field.key, sample_value(field.kind));
    }
    return members;
}

Json sample_value(Kind kind) {
    if (kind.array_depth > 0) {
        --kind.array_depth;
        return Json::Array{sample_value(kind)};
    }
    switch (kind.base) {
    case Kind::Base::String: return "x";
    case Kind::Base::Number:
    case Kind::Base::Whole:
    case Kind::Base::U8:
    case Kind::Base::U16:
    case Kind::Base::U32:
    case Kind::Base::I32:
    case Kind::Base::Any: return 1;
    case Kind::Base::Boolean: return true;
    case Kind::Base::Map: return Json::Object{};
    case Kind::Base::Record: return sample_record(*kind.record);
    }
    return {};
}

/// The required arguments of a tool, each with a value of its kind.
Json::Object required_arguments(const Tool& tool) {
    return *sample_record(Record{tool.name, tool.fields}).object();
}

/// The value as the item of arrays this deep.
Json within_arrays(Json value, std::uint8_t depth) {
    for (; depth > 0; --depth)
        value = Json::Array{std::move(value)};
    return value;
}

std::string member_path(std::string_view path, std::string_view key, std::uint8_t depth) {
    std::string joined = path.empty() ? std::string(key) : sformat("{}.{}", path, key);
    for (; depth > 0; --depth)
        joined += "[0]";
    return joined;
}

/// One object of a tool's arguments: the root, or a record within it, at the path by which errors name it.
struct Level {
    std::string path;
    std::span<const Field> fields;
    Json::Object members;                      ///< Its required members.
    std::function<Json(Json::Object)> enclose; ///< The whole arguments, these members at this level.
};

/// The root of the arguments, and every record that its schema describes within them.
std::vector<Level> levels_of(const Tool& tool) {
    std::vector<Level> levels{
        {"", tool.fields, required_arguments(tool), [](Json::Object members) { return Json(std::move(members)); }}};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        for (const Field& field : levels[i].fields) {
            if (field.kind.base != Kind::Base::Record)
                continue;
            const Level& parent = levels[i];
            levels.push_back({member_path(parent.path, field.key, field.kind.array_depth), field.kind.record->fields,
                              *sample_record(*field.kind.record).object(),
                              [outer = parent.members, enclose = parent.enclose, &field](Json::Object members) {
                                  Json::Object with = outer;
                                  with[std::string(field.key)] =
                                      within_arrays(std::move(members), field.kind.array_depth);
                                  return enclose(std::move(with));
                              }});
        }
    }
    return levels;
}

bool counts(Kind kind) {
    using enum Kind::Base;
    return kind.base == Whole || kind.base == U8 || kind.base == U16 || kind.base == U32 || kind.base == I32;
}

TEST(EveryTool, RefusesAKeyThatItDoesNotTakeAndItsSchemaSaysSo) {
    ASSERT_GE(tool_table().size(), 74U);
    std::size_t nested = 0;
    for (const Tool& tool : tool_table()) {
        SCOPED_TRACE(tool.name);
        const Json schema = input_schema(tool);
        EXPECT_EQ(schema["additionalProperties"], Json(false));
        for (const auto& [name, definition] : schema["$defs"].object() ? *schema["$defs"].object() : Json::Object())
            EXPECT_EQ(definition["additionalProperties"], Json(false)) << name;

        const Json plain = required_arguments(tool);
        EXPECT_TRUE(read_arguments(tool, plain)) << read_arguments(tool, plain).error();
        for (const Level& level : levels_of(tool)) {
            nested += !level.path.empty();
            Json::Object members = level.members;
            members["zz_not_a_key"] = 3;
            const Json arguments = level.enclose(members);
            const Result<Json> refused = read_arguments(tool, arguments);
            ASSERT_FALSE(refused) << arguments.text();
            EXPECT_THAT(refused.error(), StartsWith(sformat("unknown field `{}`, expected ",
                                                            member_path(level.path, "zz_not_a_key", 0))));
            for (const Field& field : level.fields) {
                if (field.listing == Listing::Listed) {
                    EXPECT_THAT(refused.error(), HasSubstr(sformat("`{}`", field.key)));
                }
            }
        }
    }
    EXPECT_GE(nested, 10U);
}

TEST(EveryTool, RefusesAFractionWhereItCountsQuotingIt) {
    std::size_t whole_fields = 0;
    for (const Tool& tool : tool_table()) {
        SCOPED_TRACE(tool.name);
        const Json schema = input_schema(tool);
        for (const Level& level : levels_of(tool)) {
            for (const Field& field : level.fields) {
                if (!counts(field.kind))
                    continue;
                const bool whole = field.kind.base == Kind::Base::Whole;
                whole_fields += whole;
                const auto given = [&](Json value) {
                    Json::Object members = level.members;
                    members[std::string(field.key)] = within_arrays(std::move(value), field.kind.array_depth);
                    return level.enclose(std::move(members));
                };
                const Result<Json> refused = read_arguments(tool, given(3.5));
                ASSERT_FALSE(refused) << field.key;
                EXPECT_THAT(refused.error(),
                            StartsWith(sformat("`{}`: ", member_path(level.path, field.key, field.kind.array_depth))));
                EXPECT_THAT(refused.error(), HasSubstr("floating point `3.5`, expected "));
                if (!whole)
                    continue;
                EXPECT_THAT(refused.error(), EndsWith("expected a whole number"));
                EXPECT_TRUE(read_arguments(tool, given(4.0))) << field.key;
                if (level.path.empty() && field.kind.array_depth == 0) {
                    EXPECT_EQ(schema["properties"][field.key]["type"], json(R"(["integer","null"])")) << field.key;
                }
            }
        }
    }
    // Orders, lengths in taps, positions, counts and angles in whole degrees.
    EXPECT_GE(whole_fields, 25U);
}

/// The values of an IIR filter, each with one that any filter that takes it accepts.
constexpr std::pair<std::string_view, std::string_view> filter_values[] = {
    {"freq_hz", "1000"}, {"gain_db", "3"},           {"q", "1.2"}, {"freq2_hz", "500"}, {"q2", "0.8"},
    {"order", "2"},      {"pass", R"("high_pass")"},
};

/// What each type of filter has, as its window shows it.
struct FilterTypeRow {
    std::string_view type;
    std::vector<std::string_view> takes;
    std::string_view target; ///< Which target takes it.
};

const std::vector<FilterTypeRow> filter_type_rows = {
    {"peq", {"freq_hz", "gain_db", "q"}, "correction"},
    {"low_shelf", {"freq_hz", "gain_db", "q"}, "correction"},
    {"high_shelf", {"freq_hz", "gain_db", "q"}, "auto_eq"},
    {"butterworth", {"freq_hz", "order", "pass"}, "correction"},
    {"linkwitz_riley", {"freq_hz", "order", "pass"}, "auto_eq"},
    {"bessel", {"freq_hz", "order", "pass"}, "correction"},
    {"allpass1", {"freq_hz"}, "phase"},
    {"allpass2", {"freq_hz", "q"}, "phase"},
    {"asym_low_shelf", {"freq_hz", "q", "freq2_hz", "q2"}, "correction"},
    {"asym_high_shelf", {"freq_hz", "q", "freq2_hz", "q2"}, "auto_eq"},
};

/// The filter's values as JSON members, with one more that it may not take.
std::string filter_members(const FilterTypeRow& row, std::string_view extra = {}) {
    std::string members = sformat(R"("type":"{}")", row.type);
    for (const auto& [key, value] : filter_values) {
        if (std::ranges::count(row.takes, key) > 0 || key == extra)
            sformat_to(members, R"(,"{}":{})", key, value);
    }
    return members;
}

struct FilterTypes : ::testing::Test, AssistantApp {
    FilterTypes() { open(engine::fixtures::two_way()); }
};

TEST_F(FilterTypes, EachRefusesTheValuesThatItsTypeDoesNotTake) {
    std::size_t refusals = 0;
    for (const FilterTypeRow& row : filter_type_rows) {
        SCOPED_TRACE(row.type);
        const auto target_call = [&row](const std::string& filter) {
            return sformat(R"({{"driver":1,"of":"{}","filters":[{{{}}}]}})", row.target, filter);
        };
        ok("set_iir", R"({"driver":1,"action":"clear"})");
        ok("set_iir", sformat(R"({{"driver":1,"action":"add",{}}})", filter_members(row)));
        ok("set_target_curve", target_call(filter_members(row)));
        for (const auto& [key, value] : filter_values) {
            if (std::ranges::count(row.takes, key) > 0)
                continue;
            SCOPED_TRACE(key);
            const std::string why = sformat("{} ", key);
            EXPECT_THAT(refused("set_iir", sformat(R"({{"driver":1,"action":"add",{}}})", filter_members(row, key))),
                        AllOf(StartsWith(why), HasSubstr(": the type ")));
            EXPECT_THAT(refused("set_iir", sformat(R"({{"driver":1,"index":1,"{}":{}}})", key, value)),
                        AllOf(StartsWith(why), HasSubstr(": the type ")));
            EXPECT_THAT(refused("set_target_curve", target_call(filter_members(row, key))),
                        AllOf(StartsWith(why), HasSubstr(": filter 1: ")));
            ++refusals;
        }
        EXPECT_EQ(project.speakers[0].iir_filters.filters.size(), 1U);
    }
    EXPECT_EQ(refusals, 41U);
}

/// A whole number that a client sends as 1.0 is that number, also where the schema gives no type.
TEST_F(FilterTypes, AWholeNumberWrittenWithAFractionIsThatNumber) {
    EXPECT_THAT(ok("get_driver", R"({"driver":2.0})"), StartsWith("# Driver 2: "));
    ok("set_iir", R"({"driver":1e0,"action":"add","type":"peq","freq_hz":1000,"gain_db":3,"q":1})");
    ok("set_iir", R"({"driver":1.0,"index":1.0,"gain_db":-2})");
    EXPECT_EQ(project.speakers[0].iir_filters.filters.at(0).gain_db, -2);
    EXPECT_THAT(refused("get_driver", R"({"driver":1.5})"), StartsWith("There is no driver 1.5: the drivers are "));
}

/// A call that names what to change and not how, or gives an argument that its other arguments leave unused, is
/// refused rather than answered as if it had been obeyed.
TEST_F(FilterTypes, NoToolAnswersForWhatItDidNotDo) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"set_crossover", R"({"driver":1,"side":"low_pass"})",
         "Nothing to change: give enabled, type, freq_hz, order, kaiser_beta, causality or taps."},
        {"set_correction", R"({"driver":1})", "Nothing to change: give a setting of the correction"},
        {"set_audio_setup", "{}", "Nothing to change: give at least one setting."},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2,"setting":"freq"})",
         R"(setting "freq": only the actions share and unshare take a setting.)"},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"share","setting":"freq","with_driver":2})",
         "with_driver 2: only the actions link and unlink take the other filter."},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"unlink","with_side":"hp"})",
         R"(with_side "hp": with_side goes with with_driver, the other filter's driver.)"},
        {"show_window", R"({"window":"iir","driver":1,"tab":"graphs"})",
         R"(tab "graphs": only the window settings has tabs.)"},
        {"new_project", R"({"mode":"room_calibration","fir_position":"in"})",
         R"(fir_position "in": only the mode hypex takes it.)"},
        {"export_measurement", R"({"driver":1,"all":true,"vertical_angle":10})",
         "vertical_angle 10: all exports the measurements of every angle."},
        {"export_hfd", R"({"path":"/tmp/Config.xml","folder":"/tmp"})",
         R"(folder "/tmp": path names the file with its folder.)"},
        {"export_hfd", R"({"check_only":true,"path":"/tmp/Config.xml"})",
         R"(path "/tmp/Config.xml": check_only writes no file.)"},
        {"set_turntable", R"({"connect":false,"port":1})", "port 1: only connect true takes a port."},
    };
    const std::size_t steps = history.undo_steps();
    for (const auto& [tool, arguments, refusal] : cases)
        EXPECT_THAT(refused(tool, arguments), StartsWith(refusal)) << tool << " " << arguments;
    EXPECT_EQ(history.undo_steps(), steps) << "nothing was changed";
}

/// What a client may hide in a text, between two letters: every C0 control character and DEL, a terminal's sequences
/// that clear the screen and set its title, and the right-to-left override; the same without the NUL, which a path
/// refuses before it reads further; and a line break and a tab alone, which a reply keeps where they are its own.
/// A text that hides characters, and which of them a reply must not carry as given.
struct Hidden {
    std::string given;
    std::string hidden;
};

std::vector<Hidden> hidden_characters() {
    std::string all;
    for (char code = 0; code < 0x20; ++code)
        all += code;
    all += "\x7f\x1b[2J\x1b]0;title\x07\u202E";
    std::vector<Hidden> texts;
    for (std::string hidden : {all, all.substr(1), std::string("\n"), std::string("\t")})
        texts.push_back({sformat("q{}z", hidden), std::move(hidden)});
    // A path is quoted as Korvel reads it, from the home folder, as well as given.
    for (const std::string_view path : {"~/q\nz\u202E/name.kvl", "/tmp/q\nz\u202E/name.kvl"})
        texts.push_back({std::string(path), "\n"});
    return texts;
}

/// Whether the text carries a character hidden in `given` as it was given: a line break or a tab between the two
/// letters, any other control or the override anywhere.
bool carried_raw(std::string_view text, const Hidden& given) {
    if (given.given.contains("\u202E") && text.contains("\u202E"))
        return true;
    if (given.hidden == "\n" || given.hidden == "\t")
        return text.contains(sformat("q{}z", given.hidden));
    return std::ranges::any_of(
        text, [](char byte) { return (byte >= 0 && byte < ' ' && byte != '\n' && byte != '\t') || byte == '\x7f'; });
}

struct HiddenCharacters : ::testing::Test, AssistantApp {
    HiddenCharacters() { open(engine::fixtures::two_way()); }
};

/// Every argument of every tool, given a text that hides a control or bidirectional character, and every key given as
/// such a text: no reply, and no question to the user, carries the character as it was given.
TEST_F(HiddenCharacters, NoReplyCarriesWhatAClientHidInAText) {
    std::size_t n_calls = 0;
    for (const Hidden& hidden : hidden_characters()) {
        const std::string& given = hidden.given;
        SCOPED_TRACE(escape_invisible(given));
        const auto check = [&](std::string_view tool, const std::string& what, const Json& arguments) {
            const Reply reply = call(tool, arguments.text());
            ++n_calls;
            const std::string& text = reply ? *reply : reply.error();
            EXPECT_FALSE(carried_raw(text, hidden)) << tool << ' ' << what << ": " << escape_invisible(text);
            if (const Question* question = pump.question()) {
                for (const Phrase& shown : {question->text, question->details})
                    for (const std::string& words : {shown.en, shown.fr})
                        EXPECT_FALSE(carried_raw(words, hidden))
                            << tool << ' ' << what << ": " << escape_invisible(words);
                refuse();
            }
        };
        for (const Tool& tool : tool_table()) {
            for (const Level& level : levels_of(tool)) {
                Json::Object with_key = level.members;
                with_key[given] = 1;
                check(tool.name, "a key", level.enclose(std::move(with_key)));
                for (const Field& field : level.fields) {
                    Json::Object members = level.members;
                    members[std::string(field.key)] = within_arrays(given, field.kind.array_depth);
                    check(tool.name, std::string(field.key), level.enclose(std::move(members)));
                }
            }
        }
    }
    EXPECT_GE(n_calls, 1'000U);
}

} // namespace
} // namespace korvel::agent
