#include "agent/tools/arguments.h"

#include "agent/tests/support/json_text.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "agent/tools/quotes.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using namespace std::string_view_literals;

using Cases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

constexpr Field point_fields[] = {{"x", kind::number}, {"id", kind::u8, "Which", Presence::Required}};
constexpr Record point{"Point", point_fields};

const Tool sample{.name = "place",
                  .fields = {{"driver", kind::any, "Who", Presence::Required},
                             {"at", kind::record(point)},
                             {"pairs", kind::array_of(kind::array_of(kind::number))},
                             {"room", kind::any, "", Presence::Clearable},
                             {"count", kind::whole}}};

TEST(Json, WritesBackWhatItRead) {
    constexpr std::string_view text = R"({"a":[2,2.0,-3,18446744073709551615,1e-7,null,true],"b":{"c":"é\"\n\u0001"}})";
    EXPECT_EQ(json(text).text(), text);
    EXPECT_EQ(Json("\xff").text(), "\"\uFFFD\"");
    for (const std::string_view bad : {"", "{} x", R"({"a":1,"a":2})", "[1,]", "1e999"})
        EXPECT_FALSE(Json::parse(bad)) << bad;
}

TEST(Arguments, TheSchemaFollowsTheFieldsAndSaysThatThereAreNoOthers) {
    EXPECT_EQ(input_schema(sample), json(R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "required": ["driver"],
        "additionalProperties": false,
        "properties": {
            "driver": {"description": "Who"}, "room": {},
            "at": {"anyOf": [{"$ref": "#/$defs/Point"}, {"type": "null"}]},
            "pairs": {"type": ["array", "null"],
                      "items": {"type": "array", "items": {"type": "number"}}},
            "count": {"type": ["integer", "null"]}},
        "$defs": {"Point": {"type": "object", "required": ["id"], "additionalProperties": false, "properties": {
            "x": {"type": ["number", "null"]},
            "id": {"type": "integer", "minimum": 0, "maximum": 255, "description": "Which"}}}}})"));
    EXPECT_EQ(input_schema(Tool{.name = "undo"}),
              json(R"({"type":"object","properties":{},"additionalProperties":false})"));
}

TEST(Arguments, AreCompletedOrRefusedByTheirShapeNamingWhereTheyFailed) {
    for (const auto& [given, expected] : Cases{
             {R"({"driver":null})", R"({"at":null,"count":null,"driver":null,"pairs":null})"},
             // A whole number comes to the handler without a fraction, however it was written, whatever its width.
             {R"({"driver":2,"room":null,"at":[1,7],"pairs":[[3]],"count":2.0})",
              R"({"at":{"id":7,"x":1.0},"count":2,"driver":2,"pairs":[[3.0]],"room":null})"},
             {R"({"driver":1,"count":2e3,"at":{"id":2.55e2}})",
              R"({"at":{"id":255,"x":null},"count":2000,"driver":1,"pairs":null})"},
             {R"({"driver":1,"at":{"id":-0.0}})", R"({"at":{"id":0,"x":null},"count":null,"driver":1,"pairs":null})"},
             // A count beyond 64 bits is whole: its handler's range decides.
             {R"({"driver":1,"count":1e30})", R"({"at":null,"count":1e30,"driver":1,"pairs":null})"},
             {"null", "missing field `driver`"},
             {R"({"driver":1,"at":{}})", "missing field `at.id`"},
             {R"({"pairs":1,"at":true})", "`at`: invalid type: boolean `true`, expected struct Point"},
             {R"({"pairs":[[1],{}]})", "`pairs[1]`: invalid type: map, expected a sequence"},
             {R"({"pairs":[[1,"2"]]})", R"(`pairs[0][1]`: invalid type: string "2", expected f64)"},
             {R"({"at":{"id":3.5}})", "`at.id`: invalid value: floating point `3.5`, expected u8"},
             {R"({"at":{"id":256.0}})", "`at.id`: invalid value: floating point `256.0`, expected u8"},
             {R"({"at":{"id":256}})", "`at.id`: invalid value: integer `256`, expected u8"},
             {R"({"at":{"id":-1}})", "`at.id`: invalid value: integer `-1`, expected u8"},
             {R"({"at":{"id":null}})", "`at.id`: invalid type: null, expected u8"},
             {R"({"at":[1]})", "`at`: invalid length 1, expected struct Point with 2 elements"},
             {R"({"at":[1,2,3]})", "`at`: invalid length 3, expected fewer elements in array"},
             {R"({"at":[1.5,2.5]})", "`at.id`: invalid value: floating point `2.5`, expected u8"},
             // A fraction is never rounded to a whole number, and the refusal quotes it as it was given.
             {R"({"count":3.5})", "`count`: invalid value: floating point `3.5`, expected a whole number"},
             {R"({"count":1e-9})", "`count`: invalid value: floating point `1e-9`, expected a whole number"},
             {R"({"count":"4"})", R"(`count`: invalid type: string "4", expected a whole number)"},
         }) {
        const Result<Json> read = read_arguments(sample, json(given));
        EXPECT_EQ(read ? read->text() : read.error(), expected) << given;
    }
}

TEST(Arguments, RefuseAKeyThatTheToolDoesNotTakeNamingTheKeysThatItTakes) {
    const Tool traced{.name = "trace",
                      .fields = {{"at", kind::record(point)},
                                 {"points", kind::array_of(kind::record(point))},
                                 {"hidden", kind::number, {}, Presence::Optional, Listing::Unlisted}}};
    for (const auto& [tool, given, expected] :
         std::initializer_list<std::tuple<Tool, std::string_view, std::string_view>>{
             {sample, R"({"driver":1,"sweep":{"level_dbfs":-12}})",
              "unknown field `sweep`, expected one of `driver`, `at`, `pairs`, `room` or `count`"},
             // Keys are matched exactly, and looked at in byte order, before a required one is found missing.
             {sample, R"({"Driver":1})",
              "unknown field `Driver`, expected one of `driver`, `at`, `pairs`, `room` or "
              "`count`"},
             {sample, R"({"driver":1,"at":{"id":1,"z":2}})", "unknown field `at.z`, expected `x` or `id`"},
             {traced, R"({"points":[{"id":1},[2,3],{"id":2,"y":0}]})",
              "unknown field `points[2].y`, expected `x` or `id`"},
             {traced, R"({"hidden":1,"w":0})", "unknown field `w`, expected `at` or `points`"},
             {Tool{.name = "undo"}, R"({"x":1})", "unknown field `x`, expected no arguments at all"},
             {Tool{.name = "status", .empty_record = true}, R"({"x":1})",
              "unknown field `x`, expected no arguments at all"},
         }) {
        const Result<Json> read = read_arguments(tool, json(given));
        EXPECT_EQ(read ? read->text() : read.error(), expected) << given;
    }
    // A key that no schema shows is still read where it is kept for older clients.
    EXPECT_EQ(read_arguments(traced, json(R"({"hidden":1})"))->text(), R"({"at":null,"hidden":1.0,"points":null})");
    EXPECT_EQ(read_arguments(Tool{.name = "undo"}, json("{}"))->text(), "null");
}

TEST(Arguments, QuoteNoMoreThanTheStartOfALongValue) {
    const std::string name(1'000'000, 'n');
    const std::string given = sformat(R"({{"driver":1,"pairs":"{}","{}":1}})", name, name);
    const Result<Json> read = read_arguments(sample, json(given));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), sformat("unknown field `{}… (1000000 characters in all)`, expected one of `driver`, `at`, "
                                    "`pairs`, `room` or `count`",
                                    std::string(max_quoted_chars, 'n')));
    const Result<Json> typed = read_arguments(sample, json(sformat(R"({{"driver":1,"pairs":"{}"}})", name)));
    EXPECT_EQ(typed.error(), sformat("`pairs`: invalid type: string \"{}… (1000002 characters in all), expected a "
                                     "sequence",
                                     std::string(max_quoted_chars - 1, 'n')));
}

TEST(Quotes, CutDownEveryFormOfALongArgumentInAText) {
    const std::string long_name = " " + std::string(300, 'x') + "é ";
    const Json arguments = Json::Object{{"driver", long_name}, {"list", Json::Array{long_name, 2}}, {"short", "ok"}};
    const std::string excerpt = std::string(199, 'x') + "… (301 characters in all)";
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {sformat("No driver is named {}: the drivers are A, B.", trim(long_name)),
              sformat("No driver is named x{}: the drivers are A, B.", excerpt)},
             {sformat("driver: {} is not a number", arguments["driver"].text()),
              sformat("driver: \"{}… (305 characters in all) is not a number", " " + std::string(198, 'x'))},
             {sformat("list {}: two of them", arguments["list"].text()),
              sformat("list {}… (309 characters in all): two of them",
                      std::string(first_code_points(arguments["list"].text(), 200)))},
             {std::string("short ok: fine"), std::string("short ok: fine")},
         })
        EXPECT_EQ(bound_quoted_arguments(text, arguments), expected) << text.substr(0, 40);
}

TEST(Quotes, CutDownALongPathAsKorvelReadsIt) {
    const std::string name(300, 'q');
    const Json arguments = Json::Object{{"home", "~/" + name}, {"here", " " + name + ".kvl"}};
    const ClientFolderScope folder("/w/");
    const std::string home = (home_dir().value() / name).string();
    const std::string here = "/w/" + name + ".kvl";
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {sformat("Cannot open {}: no such file.", home),
              sformat("Cannot open {}: no such file.", quoted_excerpt(home))},
             {sformat("Nothing imported: {}", here), sformat("Nothing imported: {}", quoted_excerpt(here))},
         })
        EXPECT_EQ(bound_quoted_arguments(text, arguments), expected) << text.substr(0, 40);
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
    EXPECT_EQ(refusal(wording::files, [](ParamReader& read) { read.path("folder", PathKind::Folder); }),
              "folder 0: a text.");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.path("path", PathKind::File); }),
              "path: true is not a text");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.choice("action", std::array{"link"sv}); }),
              "action: true is not a text");
    EXPECT_EQ(refusal(wording::editing, [](ParamReader& read) { read.number("padding"); }),
              R"(padding: "NaN" is not a number)");
    EXPECT_EQ(refusal(wording::files, [](ParamReader& read) { read.path("files", PathKind::File); }),
              R"(files "out.kvl": give an absolute path, or one that starts with ~/ (Korvel does not know the folder )"
              "you work in).");
}

TEST(ParamReader, TakesRelativePathsInTheClientsFolderWhenItIsKnown) {
    const Json params = json(R"({"path":"sub/box.kvl","home":"~/x.kvl","whole":"/tmp/y.kvl"})");
    const auto read_path = [&](std::string_view key) -> std::string {
        ParamReader read(params, wording::files);
        const std::optional<std::filesystem::path> path = read.path(key, PathKind::File);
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

/// Every path that a tool is given goes by one rule: what it names must be there to name, and of the kind asked.
TEST(ParamPath, RefusesAnEmptyPathAndAFolderForAFileOrAFileForAFolder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / "korvel-param-path-test.txt";
    ASSERT_TRUE(write_file_atomically(file, "x"));
    const std::string shown_folder = folder.string();
    for (const auto& [given, kind, expected] : std::initializer_list<std::tuple<std::string, PathKind, std::string>>{
             {"", PathKind::File, R"(path "": an empty path; give the path of a file.)"},
             {" ", PathKind::Folder, R"(path " ": an empty path; give the path of a folder.)"},
             {shown_folder, PathKind::File, sformat("{}: it is a folder, not a file", folder)},
             {"/tmp/new/", PathKind::File, "/tmp/new/: it is a folder, not a file"},
             {"/tmp/new/..", PathKind::File, "/tmp/new/..: it is a folder, not a file"},
             {"/dev/null", PathKind::File, "/dev/null: it is a device, not a file"},
             {file.string(), PathKind::Folder, sformat("{}: it is not a folder", file)},
             {std::string("/tmp/a\0b", 8), PathKind::File, R"(path "/tmp/a\u{0}b": not a path.)"},
             {"/tmp/new.txt", PathKind::File, "/tmp/new.txt"},
             {shown_folder, PathKind::Folder, shown_folder},
             {file.string(), PathKind::File, file.string()},
             // A file to write, or the folder to write it in under the tool's own name.
             {shown_folder, PathKind::FileOrFolder, shown_folder},
             {"/tmp/new.xml", PathKind::FileOrFolder, "/tmp/new.xml"},
             {"", PathKind::FileOrFolder, R"(path "": an empty path; give the path of a file.)"},
             {"/tmp/new/", PathKind::FileOrFolder, "/tmp/new/: it is a folder, not a file"},
             {"/dev/null", PathKind::FileOrFolder, "/dev/null: it is a device, not a file"},
         }) {
        const Result<std::filesystem::path> path = param_path("path", given, kind);
        EXPECT_EQ(path ? path->string() : path.error(), expected) << given;
    }
    std::filesystem::remove(file);
}

TEST(ParamReader, KeepsTheFirstRefusalAndReadsOn) {
    const Json params = json(R"({"a":"TRUE","b":" true","c":2.5,"path":" ~/x.txt ","cut":"a\u0000b",
                                 "reference":"PIR-R","resolution":"1/12 Octave"})");
    ParamReader read(params, wording::editing);
    EXPECT_EQ(read.flag("a"), true);
    EXPECT_FALSE(read.failed());
    EXPECT_FALSE(read.flag("b"));
    EXPECT_FALSE(read.whole("c", 0, 9));
    EXPECT_FALSE(read.path("cut", PathKind::File));
    EXPECT_EQ(read.path("path", PathKind::File), *home_dir() / "x.txt");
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
               {"2.0", "2"},
               {"2e0", "2"},
               {"2.5", "There is no driver 2.5: the drivers are Midbass 40, Driver 2, mid."},
               {"4", "There is no driver 4"},
               {"0", "There is no driver 0"},
               {R"("Horn ")", "No driver is named Horn :"},
               {R"(" ")", "Say which driver"},
               {"true", "Say which driver"}}) {
        const Result<std::size_t> index = resolve_driver(project, json(given));
        EXPECT_THAT(index ? sformat("{}", *index + 1) : index.error(), testing::StartsWith(std::string(expected)));
    }
    // A name that was set long before is quoted in the list by its start.
    project.speakers[1].file_name = std::string(300, 'b');
    EXPECT_EQ(
        resolve_driver(project, json("4")).error(),
        sformat("There is no driver 4: the drivers are Midbass 40, {}, mid.", quoted_excerpt(std::string(300, 'b'))));
}

} // namespace
} // namespace korvel::agent
