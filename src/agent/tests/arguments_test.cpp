#include "agent/tools/arguments.h"

#include "agent/tests/support/assistant_app.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "base/folders.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using namespace std::string_view_literals;

using Cases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

constexpr Field point_fields[] = {{"x", kind::number}, {"id", kind::u8, "Which", Presence::Required}};
constexpr Record point{"Point", point_fields};

const Tool sample{.fields = {{"driver", kind::any, "Who", Presence::Required},
                             {"at", kind::record(point)},
                             {"pairs", kind::array_of(kind::array_of(kind::number))},
                             {"room", kind::any, "", Presence::Clearable}}};

TEST(Json, WritesBackWhatItRead) {
    constexpr std::string_view text = R"({"a":[2,2.0,-3,18446744073709551615,1e-7,null,true],"b":{"c":"é\"\n\u0001"}})";
    EXPECT_EQ(json(text).text(), text);
    EXPECT_EQ(Json("\xff").text(), "\"\uFFFD\"");
    for (const std::string_view bad : {"", "{} x", R"({"a":1,"a":2})", "[1,]", "1e999"})
        EXPECT_FALSE(Json::parse(bad)) << bad;
}

TEST(Arguments, TheSchemaFollowsTheFields) {
    EXPECT_EQ(input_schema(sample), json(R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "required": ["driver"],
        "properties": {
            "driver": {"description": "Who"}, "room": {},
            "at": {"anyOf": [{"$ref": "#/$defs/Point"}, {"type": "null"}]},
            "pairs": {"type": ["array", "null"],
                      "items": {"type": "array", "items": {"type": "number"}}}},
        "$defs": {"Point": {"type": "object", "required": ["id"], "properties": {
            "x": {"type": ["number", "null"]},
            "id": {"type": "integer", "minimum": 0, "maximum": 255, "description": "Which"}}}}})"));
}

TEST(Arguments, AreCompletedOrRefusedByTheirShape) {
    for (const auto& [given, expected] : Cases{
             {R"({"driver":null,"other":{}})", R"({"at":null,"driver":null,"pairs":null})"},
             {R"({"driver":2,"room":null,"at":[1,7],"pairs":[[3]]})",
              R"({"at":{"id":7,"x":1.0},"driver":2,"pairs":[[3.0]],"room":null})"},
             {"null", "missing field `driver`"},
             {R"({"pairs":1,"at":true})", "invalid type: boolean `true`, expected struct Point"},
             {R"({"pairs":[{}]})", "invalid type: map, expected a sequence"},
             {R"({"at":{"id":3.0}})", "invalid type: floating point `3.0`, expected u8"},
             {R"({"at":{"id":256}})", "invalid value: integer `256`, expected u8"},
             {R"({"at":{"id":-1}})", "invalid value: integer `-1`, expected u8"},
             {R"({"at":{"id":null}})", "invalid type: null, expected u8"},
             {R"({"at":[1]})", "invalid length 1, expected struct Point with 2 elements"},
             {R"({"at":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
         }) {
        const Result<Json> read = read_arguments(sample, json(given));
        EXPECT_EQ(read ? read->text() : read.error(), expected);
    }
}

TEST(Arguments, TheAnswerNamesTheKeysThatWereIgnored) {
    const Tool named{.name = "place", .fields = sample.fields};
    for (const auto& [given, expected] : Cases{
             {R"({"driver":1,"at":[1,2]})", ""},
             {"null", ""},
             {R"({"driver":1,"sweep":{"level_dbfs":-12}})",
              "\n\nIgnored `sweep`: place takes no such key. It takes `driver`, `at`, `pairs`, `room`."},
             {R"({"Driver":1,"other":2})",
              "\n\nIgnored `Driver`, `other`: place takes no such keys. It takes `driver`, `at`, `pairs`, `room`."},
             {R"({"driver":1,"at":{"id":1,"z":2},"room":{"z":1}})",
              "\n\nIgnored `at.z`: `at` takes no such key. It takes `x`, `id`."},
         })
        EXPECT_EQ(ignored_arguments_note(named, json(given)), expected) << given;

    const Tool traced{.name = "trace",
                      .fields = {{"at", kind::record(point)}, {"points", kind::array_of(kind::record(point))}}};
    EXPECT_EQ(ignored_arguments_note(
                  traced, json(R"({"w":0,"at":{"id":1,"z":2},"points":[{"id":1},[2,3],{"id":2,"y":0,"z":1}]})")),
              "\n\nIgnored `w`: trace takes no such key. It takes `at`, `points`. "
              "Ignored `at.z`: `at` takes no such key. It takes `x`, `id`. "
              "Ignored `points[2].y`, `points[2].z`: `points[2]` takes no such keys. It takes `x`, `id`.");
}

TEST(ParamReader, EachFamilyHasItsLeniencyAndItsWords) {
    const auto read_gain = [](const Wording& wording, std::string_view value) {
        const Json params = Json::Object{{"gain", json(value)}};
        ParamReader read(params, wording);
        const std::optional<double> gain = read.number("gain", {-1.5, 30}, " dB");
        return read.failed() ? read.refusal().error() : gain ? sformat("{}", *gain) : "absent";
    };
    EXPECT_EQ(read_gain(wording::editing, R"(" 1,5 ")"), "1.5");
    EXPECT_EQ(read_gain(wording::editing, R"("1.2.3")"), R"(gain: "1.2.3" is not a number)");
    EXPECT_EQ(read_gain(wording::editing, R"("nan")"), "gain must be between -1.5 and 30 dB (got NaN).");
    EXPECT_EQ(read_gain(wording::curves, "null"), "absent");
    EXPECT_EQ(read_gain(wording::curves, R"("1")"), R"(gain "1": a number from -1.5 to 30 dB.)");
    EXPECT_EQ(read_gain(wording::devices, "31.0"), "gain 31: -1.5 to 30 dB.");
    EXPECT_EQ(read_gain(wording::devices, "true"), "gain true: a number.");
}

TEST(ParamReader, NeverTakesAValueOfAnotherTypeForAbsent) {
    const Json params = json(R"({"folder":0,"path":true,"action":true,"padding":"NaN","files":"out.kvl"})");
    const auto refusal = [&](const Wording& wording, FunctionRef<void(ParamReader&)> read_one) {
        ParamReader read(params, wording);
        read_one(read);
        return read.failed() ? read.refusal().error() : "taken";
    };
    EXPECT_EQ(refusal(wording::files, [](ParamReader& read) { read.path("folder"); }), "folder 0: a text.");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.path("path"); }), "path: true is not a text");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.choice("action", std::array{"link"sv}); }),
              "action: true is not a text");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.number("padding"); }),
              R"(padding: "NaN" is not a number)");
    EXPECT_EQ(refusal(wording::files, [](ParamReader& read) { read.path("files"); }),
              R"(files "out.kvl": give an absolute path, or one that starts with ~/ (Korvel does not know the folder )"
              "you work in).");
}

TEST(ParamReader, TakesRelativePathsInTheClientsFolderWhenItIsKnown) {
    const Json params = json(R"({"path":"sub/box.kvl","home":"~/x.kvl","whole":"/tmp/y.kvl"})");
    const auto read_path = [&](std::string_view key) -> std::string {
        ParamReader read(params, wording::files);
        const std::optional<std::filesystem::path> path = read.path(key);
        return read.failed() ? read.refusal().error() : path.value().string();
    };
    {
        const ClientFolderScope outer("/home/u/work/");
        EXPECT_EQ(read_path("path"), "/home/u/work/sub/box.kvl");
        EXPECT_EQ(read_path("whole"), "/tmp/y.kvl");
        EXPECT_EQ(read_path("home"), (home_dir().value() / "x.kvl").string());
        {
            // A folder that is not absolute is no folder that a path can be taken in.
            const ClientFolderScope inner("work");
            EXPECT_THAT(read_path("path"), testing::StartsWith(R"(path "sub/box.kvl": give an absolute path)"));
        }
        EXPECT_EQ(read_path("path"), "/home/u/work/sub/box.kvl");
    }
    EXPECT_THAT(read_path("path"), testing::HasSubstr("Korvel does not know the folder you work in"));
}

TEST(ParamReader, KeepsTheFirstRefusalAndReadsOn) {
    const Json params = json(R"({"a":"TRUE","b":" true","c":2.5,"path":" ~/x.txt ","cut":"a\u0000b",
                                 "reference":"PIR-R","resolution":"1/12 Octave"})");
    ParamReader read(params, wording::editing);
    EXPECT_EQ(read.flag("a"), true);
    EXPECT_FALSE(read.failed());
    EXPECT_FALSE(read.flag("b"));
    EXPECT_FALSE(read.whole("c", 0, 9));
    EXPECT_FALSE(read.path("cut"));
    EXPECT_EQ(read.path("path"), *home_dir() / "x.txt");
    EXPECT_EQ(param_reference_curve(read), app::ReferenceResponse::PredictedInRoomRevised);
    EXPECT_EQ(param_smoothing(read, "resolution"), 2);
    EXPECT_EQ(read.refusal().error(), R"(b: " true" is not true or false)");

    EXPECT_EQ(parse_iir_type("LOW_SHELF"), dsp::FilterType::LowShelf);
    EXPECT_EQ(parse_iir_type("Linkwitz transform"), dsp::FilterType::AsymLowShelf);
    EXPECT_FALSE(parse_iir_type("shelf"));
}

TEST(DriverLookup, ByNumberThenByLabelThenByAPartOfIt) {
    project::Project project;
    project.speakers.resize(project.n_speakers = 3);
    project.speakers[0].file_name = "Midbass 40";
    project.speakers[2].file_name = "mid";
    for (const auto& [given, expected] :
         Cases{{"2", "2"},
               {R"(" +2 ")", "2"},
               {R"("driver 2")", "2"},
               {R"("MID")", "3"},
               {R"("4")", "1"},
               {"2.0", "There is no driver 2.0: the drivers are Midbass 40, Driver 2, mid."},
               {"4", "There is no driver 4"},
               {"0", "There is no driver 0"},
               {R"("Horn ")", "No driver is named Horn :"},
               {R"(" ")", "Say which driver"},
               {"true", "Say which driver"}}) {
        const Result<std::size_t> index = resolve_driver(project, json(given));
        EXPECT_THAT(index ? sformat("{}", *index + 1) : index.error(), testing::StartsWith(std::string(expected)));
    }
}

} // namespace
} // namespace korvel::agent
