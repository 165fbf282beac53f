#include "records/compare.h"
#include "records/json.h"
#include "records/tests/support/specimens.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <random>

namespace korvel::records {
namespace {

using namespace specimens;
using testing::StartsWith;

std::string box_with(std::string_view members) {
    return R"({"name":"","gain":1,)" + std::string(members) + "}";
}

std::string error_of(std::string_view text, Strictness strictness = Strictness::Strict) {
    const auto box = from_json<Box>(text, strictness);
    return box ? "no error" : box.error();
}

TEST(Json, WritesEveryFormAndReadsItBack) {
    const std::string text = to_json(full_box()).value();
    EXPECT_EQ(text, R"({"name":"\"É\"\\\n\u0001","angle":-45,"gain":1e+16,)"
                    R"("low":{"freq_hz":0.000015,"strength":-0.0,"order":2},)"
                    R"("bands":[{"freq_hz":80.0,"strength":1.0,"order":4}],"side":"Right","slope":7,)"
                    R"("edge":{"Chamfer":{"depth_mm":12.0,"angle_deg":30.0}},"corner":[3.1,0.0,-2.0],)"
                    R"("flags":[true,false],"levels":{"a b":255},"samples":"AAAAAAAA8D8=",)"
                    R"("curve":"AAAAAAAANEAAAAAAAAAAAA==","sections":")" +
                        std::string(64, 'A') +
                        R"(","rows":["","AAAAAAAA8D8="],"is_open":true,"uid":18446744073709551615,"derived":false})");
    EXPECT_TRUE(equal(from_json<Box>(text).value(), full_box(), {.buffers_by_content = true}));
    EXPECT_THAT(to_json(Box{}).value(), testing::EndsWith(R"("is_open":false,"derived":false})"));
}

TEST(Json, NumbersTakeTheirShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},          {100.0, "100.0"},   {0.1, "0.1"},   {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},       {1e-5, "0.00001"},  {1e-6, "1e-6"}, {-1.5e-7, "-1.5e-7"},
        {2.5e300, "2.5e+300"}, {5e-324, "5e-324"}, {NAN, "null"},  {-INFINITY, "null"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(to_json(value).value(), text);

    std::mt19937_64 random(1);
    for (int i = 0; i < 20000; ++i) {
        const double value = i % 2 ? std::bit_cast<double>(random()) : std::ldexp(double(random()), i % 90 - 90);
        if (!std::isfinite(value))
            continue;
        ASSERT_EQ(from_json<double>(to_json(value).value()).value(), value);
    }
}

TEST(Json, SettlesAbsentKeys) {
    const Box bare = from_json<Box>(box_with(R"("Angle":3,"x":[{}],"x":null,"legacy":true,"derived":true)")).value();
    EXPECT_EQ(bare.angle, 0);
    EXPECT_EQ(bare.low.freq_hz, 600.0) << "an absent member is the enclosing record's";
    EXPECT_EQ(bare.low.strength, 1.0);
    EXPECT_TRUE(bare.legacy);
    EXPECT_FALSE(bare.derived);
    EXPECT_EQ(bare.n_reads, 1);

    for (const char* low : {R"("low":{})", R"("low":[])"}) {
        const Band band = from_json<Box>(box_with(low)).value().low;
        EXPECT_EQ(band.freq_hz, 80.0) << "a present member is replaced whole";
        EXPECT_EQ(band.strength, 0.5);
    }
}

TEST(Json, AcceptsTheFormsItNeverWrites) {
    const Box box = from_json<Box>(R"( [ "\u00e9\ud83c\udfa4\/", -0, 2, [1, 2, 3], [], {"Port": null}, 1,
        {"Chamfer": [5]}, null, [], {}, [1, 2.5, -3e0], [[1, 2]], [[1, 2, 3, 4, 5, 6]], [[7], "AAAAAAAA8D8\u003d"] ] )")
                        .value();
    EXPECT_EQ(box.name, "é🎤/");
    EXPECT_EQ(box.low.order, 3U);
    EXPECT_EQ(box.side, Side::Left);
    EXPECT_EQ(std::get<Chamfer>(box.edge).depth_mm, 5.0);
    EXPECT_EQ(std::vector(box.samples.begin(), box.samples.end()), (std::vector{1.0, 2.5, -3.0}));
    EXPECT_EQ(box.curve, (std::vector<Pair>{{1.0, 2.0}}));
    EXPECT_EQ(box.sections.at(0)[5], 6.0);
    EXPECT_EQ(box.rows.at(0)[0], 7.0);
    EXPECT_EQ(box.rows.at(1)[0], 1.0);
}

TEST(Json, SaysWhatIsWrong) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value"},
        {"{}", "missing field `name`"},
        {"7", "invalid type: integer `7`, expected struct Box"},
        {R"([""])", "invalid length 2, expected struct Box with 18 elements"},
        {R"({"name":"")", "EOF while parsing an object"},
        {R"({"name" ""})", "expected `:`"},
        {R"({"name":"" "gain":1})", "expected `,` or `}`"},
        {box_with(R"("angle":1)") + "x", "trailing characters"},
        {box_with(""), "trailing comma"},
        {box_with(R"("gain":1)"), "duplicate field `gain`"},
        {box_with(R"("x":[1,})"), "expected value"},
        {box_with(R"("x":01)"), "invalid number"},
        {box_with(R"("x":1e999)"), "number out of range"},
        {box_with("\"x\":\"\xff\""), "invalid unicode code point"},
        {box_with(R"("x":"\ud83c")"), "lone surrogate in hex escape"},
        {box_with(R"("x":)" + std::string(127, '[')), "recursion limit exceeded"},
        {box_with(R"("angle":512.0)"), "invalid type: floating point `512.0`, expected i32"},
        {box_with(R"("angle":-2147483649)"), "invalid value: integer `-2147483649`, expected i32"},
        {box_with(R"("uid":-1)"), "invalid value: integer `-1`, expected u64"},
        {box_with(R"("uid":nil)"), "expected ident"},
        {box_with(R"("is_open":"yes")"), R"(invalid type: string "yes", expected a boolean)"},
        {box_with(R"("bands":true)"), "invalid type: boolean `true`, expected a sequence"},
        {box_with(R"("low":{"strength":null})"), "invalid type: null, expected f64"},
        {box_with(R"("low":[1,2,3,4])"), "trailing characters"},
        {box_with(R"("low":[1,2,3,])"), "trailing comma"},
        {box_with(R"("corner":[1,2])"), "invalid length 2, expected an array of length 3"},
        {box_with(R"("side":"left")"), "unknown variant `left`, expected one of `Port`, `Left`, `Right`"},
        {box_with(R"("side":{"Left":0})"), "invalid type: integer `0`, expected unit"},
        {box_with(R"("side":{"Left":null,"Right":null})"), "expected value"},
        {box_with(R"("side":1)"), "expected value"},
        {box_with(R"("edge":"Round")"), "unknown variant `Round`, expected one of `Sharp`, `Chamfer`, `Tuned`"},
        {box_with(R"("edge":"Chamfer")"), "invalid type: unit variant, expected struct variant"},
        {box_with(R"("edge":{"Chamfer":[]})"),
         "invalid length 0, expected struct variant Edge::Chamfer with 2 elements"},
        {box_with(R"("samples":"AAAAAAAA8D8")"), "invalid base64 f64 array: Invalid padding"},
        {box_with(R"("samples":"AAAA\nAAA")"), "invalid base64 f64 array: Invalid symbol 10, offset 4."},
        {box_with(R"("samples":"AAAAAA==")"), "base64 f64 array has 4 bytes, not a multiple of 8"},
        {box_with(R"("curve":"AAAAAAAA8D8=")"), "base64 f64 pair array has 8 bytes, not a multiple of 16"},
        {box_with(R"("sections":"AAAA")"), "base64 [f64;6] array has 3 bytes, not a multiple of 48"},
        {box_with(R"("samples":[1,null])"), "data did not match any variant of untagged enum F64VecFormat"},
        {box_with(R"("curve":[[1,2,3],[4]])"), "data did not match any variant of untagged enum F64PairVecFormat"},
        {box_with(R"("sections":{})"), "data did not match any variant of untagged enum F64SixVecFormat"},
        {box_with(R"("rows":["AAAA",1])"), "data did not match any variant of untagged enum Row"},
        {box_with(R"("rows":["","AAAA","A"])"), "base64 f64 array has 3 bytes, not a multiple of 8"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_THAT(error_of(text), StartsWith(message + " at line 1 column ")) << text;

    EXPECT_EQ(error_of("{\n\"name\":\n  12}"), "invalid type: integer `12`, expected a string at line 3 column 4");
    EXPECT_EQ(error_of(box_with(R"("x":)" + std::string(126, '[') + std::string(126, ']'))), "no error");
}

TEST(Json, TolerantReadingRepairsLostNumbersAndRepeatedKeys) {
    const Box box = from_json<Box>(R"({"name":7,"name":"last","gain":null,"low":{"freq_hz":null,"strength":null},
        "corner":[1,null,3],"curve":[[null,2]],"edge":{"Chamfer":{"depth_mm":1,"angle_deg":null}}})",
                                   Strictness::Tolerant)
                        .value();
    EXPECT_EQ(box.name, "last");
    EXPECT_EQ(box.gain, 0.0);
    EXPECT_EQ(box.low.freq_hz, 80.0);
    EXPECT_EQ(box.low.strength, 0.5);
    EXPECT_EQ(box.corner, (std::array{1.0F, 0.0F, 3.0F}));
    EXPECT_EQ(box.curve, (std::vector<Pair>{{0.0, 2.0}}));
    EXPECT_EQ(std::get<Chamfer>(box.edge).angle_deg, std::nullopt);

    const std::pair<const char*, const char*> refused[] = {
        {R"("angle":null)", "invalid type: null, expected i32"},
        {R"("low":[1,2,3,4,5])", "invalid length 5, expected fewer elements in array"},
        {R"("side":1)", "invalid type: integer `1`, expected string or map"},
        {R"("edge":{"Chamfer":[5]})", "invalid type: sequence, expected struct variant"}};
    for (const auto& [member, message] : refused)
        EXPECT_THAT(error_of(box_with(member), Strictness::Tolerant), StartsWith(message));
}

TEST(Json, TolerantReadingOfManyUnreadableValuesTakesOnePass) {
    // Each refusal counted its line from the start of the text, which took minutes on this one.
    std::string text = "{";
    for (int i = 0; i < 100'000; ++i)
        text += "\"name\":7,\n";
    const Result<Box> box = from_json<Box>(text + R"("name":"last","gain":1})", Strictness::Tolerant);
    EXPECT_EQ(box.value().name, "last");
    EXPECT_THAT(error_of(text + R"("gain":1})", Strictness::Tolerant),
                StartsWith("invalid type: integer `7`, expected a string at line 100000 column 8"));
}

/// "bands[1].order" for a loss's path, in the file's own counting.
std::string path_of(const Loss& loss) {
    std::string text;
    for (const PathStep& step : loss.path)
        text += step.key.empty() ? sformat("[{}]", step.index) : sformat("{}{}", text.empty() ? "" : ".", step.key);
    return text;
}

TEST(Json, SalvagingGivesUpEachKeyAtEveryDepthAndARecordOfAListOnlyWhenItIsNone) {
    const std::string text = R"({"gain":1,"angle":"left","low":{"freq_hz":300,"strength":"x"},)"
                             R"("bands":[{"freq_hz":1},{"freq_hz":"two","order":3},7,{"freq_hz":3}],"side":"Middle",)"
                             R"("flags":[true,7],"samples":"AAAA","levels":{"a":1},"future":[1],"uid":7})";
    const SalvagedJson<Box> salvaged = salvage_json<Box>(text).value();
    const Box& box = salvaged.value;
    const Box fresh;
    EXPECT_EQ(box.gain, 1.0);
    EXPECT_EQ(box.angle, fresh.angle);
    EXPECT_EQ(box.low.freq_hz, 300.0) << "a record keeps the keys of its own that read";
    EXPECT_EQ(box.low.strength, 0.5) << "and the others take their absent value";
    ASSERT_EQ(box.bands.size(), 3U) << "a record of a list is read key by key; one that is no record is left out";
    EXPECT_EQ(box.bands[1].freq_hz, Band{}.freq_hz);
    EXPECT_EQ(box.bands[1].order, 3U);
    EXPECT_EQ(box.bands[2].freq_hz, 3.0);
    EXPECT_EQ(box.side, fresh.side);
    EXPECT_TRUE(box.flags.empty()) << "a list of values is given up whole";
    EXPECT_TRUE(box.samples.empty());
    EXPECT_EQ(box.levels.at("a"), 1);
    EXPECT_EQ(box.uid, 7U);
    EXPECT_EQ(box.n_reads, 1) << "the record's own hook runs";

    std::vector<std::string> lost;
    for (const Loss& loss : salvaged.losses)
        lost.push_back(sformat("{} {}", path_of(loss), static_cast<int>(loss.kind)));
    using enum Loss::Kind;
    EXPECT_THAT(lost, testing::ElementsAre(sformat("angle {}", int(Reset)), sformat("low.strength {}", int(Reset)),
                                           sformat("bands[1].freq_hz {}", int(Reset)),
                                           sformat("bands[2] {}", int(Dropped)), sformat("side {}", int(Reset)),
                                           sformat("flags {}", int(Reset)), sformat("samples {}", int(Reset)),
                                           sformat(" {}", int(Unknown)), sformat("name {}", int(Missing))));
    EXPECT_EQ(salvaged.losses[2].text, R"("two")");
    EXPECT_EQ(salvaged.losses[3].text, "7");
    EXPECT_EQ(salvaged.losses[7].reason, "future");
    EXPECT_THAT(salvaged.losses[0].reason, StartsWith("invalid type: string \"left\", expected i32"));

    // Of a repeated key only the last value counts, with what was given up of it; that it was repeated is noted.
    const auto repeated = salvage_json<Box>(R"({"name":"","gain":"x","low":{"strength":"x"},"gain":2,"low":{}})");
    EXPECT_EQ(repeated.value().value.gain, 2.0);
    lost.clear();
    for (const Loss& loss : repeated.value().losses)
        lost.push_back(sformat("{} {} {}", path_of(loss), loss.reason, static_cast<int>(loss.kind)));
    EXPECT_THAT(lost, testing::ElementsAre(sformat(" gain {}", int(Duplicated)), sformat(" low {}", int(Duplicated))));

    EXPECT_THAT(salvage_json<Box>("[1,").error(), StartsWith("EOF while parsing"));
    EXPECT_THAT(salvage_json<Box>("7").error(), StartsWith("invalid type: integer `7`"));
    // A number that JSON cannot hold, as scripts write it, is one value that does not read, not a damaged text.
    for (const std::string_view word : {"NaN", "Infinity", "-Infinity"}) {
        const std::string damaged =
            box_with(sformat(R"("angle":{},"low":{{"freq_hz":{}}},"corner":[1,{},2])", word, word, word));
        const SalvagedJson<Box> read = salvage_json<Box>(damaged).value();
        EXPECT_EQ(read.value.gain, 1.0);
        EXPECT_EQ(read.value.low.freq_hz, Band{}.freq_hz);
        ASSERT_EQ(read.losses.size(), 3U) << word;
        EXPECT_THAT(read.losses[0].reason, StartsWith(sformat("invalid type: non-finite number `{}`", word)));
        EXPECT_EQ(read.losses[1].text, word);
        EXPECT_EQ(*find_member(json_members(damaged).value().value(), "angle"), word);
        EXPECT_NE(error_of(damaged), "no error") << "a strict reading refuses it";
    }
    // So is a text that holds raw control characters or bytes that are no UTF-8.
    for (const std::string_view bad_text : {"\"a\x01\nb\"", "\"a\xff\""}) {
        const std::string damaged = R"({"name":)" + std::string(bad_text) + R"(,"gain":1})";
        const SalvagedJson<Box> read = salvage_json<Box>(damaged).value();
        ASSERT_EQ(read.losses.size(), 1U);
        EXPECT_EQ(read.losses[0].text, bad_text);
        EXPECT_EQ(read.value.gain, 1.0);
    }

    // So is a number too large for a double, where the text is only cut into its values.
    EXPECT_EQ(*find_member(json_members(R"({"a":1e999})").value().value(), "a"), "1e999");

    // A strict reading of a stream may refuse the keys that it does not know, which a salvaging one names.
    const std::string unknown = box_with(R"("low":{"freq_hz":300,"future":1})");
    const auto source = [&] {
        return [&unknown, at = 0UZ](std::span<char> buffer) mutable -> Result<std::size_t> {
            const std::size_t count = std::min(buffer.size(), unknown.size() - at);
            std::copy_n(unknown.data() + at, count, buffer.data());
            at += count;
            return count;
        };
    };
    EXPECT_TRUE(read_json<Box>(source()));
    EXPECT_THAT(read_json<Box>(source(), UnknownKeys::Refused).error(), StartsWith("unknown field `future`"));
    const SalvagedJson<Box> named = salvage_json<Box>(unknown).value();
    ASSERT_EQ(named.losses.size(), 1U);
    EXPECT_EQ(path_of(named.losses[0]), "low");
    EXPECT_EQ(named.losses[0].reason, "future");

    // Outside a salvaging reading a list still fails whole.
    EXPECT_THAT(error_of(box_with(R"("bands":[{"freq_hz":"two"}])"), Strictness::Tolerant),
                StartsWith("invalid type: string \"two\""));
}

TEST(Json, IndexesTopLevelMembers) {
    const Members members = json_members(R"({"a": 1, "b" : {"a":["}"]} ,"a":2})").value().value();
    EXPECT_EQ(*find_member(members, "a"), "2");
    EXPECT_EQ(*find_member(members, "b"), R"({"a":["}"]})");
    EXPECT_EQ(find_member(members, "c"), nullptr);
    EXPECT_FALSE(json_members("[]").value().has_value());
    EXPECT_FALSE(json_members(R"({"a":[1 2]})").has_value());
}

TEST(Json, StreamsLongListsBitForBit) {
    std::vector<double> samples(200'001);
    std::mt19937_64 random(2);
    for (double& sample : samples)
        sample = std::bit_cast<double>(random()); // NaN payloads included.
    Box box;
    box.samples = Samples(std::vector(samples));

    std::string text;
    std::size_t longest_piece = 0;
    ASSERT_TRUE(write_json(box, [&](std::string_view piece) {
        text += piece;
        longest_piece = std::max(longest_piece, piece.size());
        return Status{};
    }));
    EXPECT_LT(longest_piece, text.size() / 4);

    std::string_view rest = text;
    const Box read = read_json<Box>([&](std::span<char> buffer) -> Result<std::size_t> {
                         const std::size_t length = rest.copy(buffer.data(), buffer.size());
                         rest.remove_prefix(length);
                         return length;
                     }).value();
    EXPECT_TRUE(std::ranges::equal(std::as_bytes(std::span(read.samples.data(), read.samples.size())),
                                   std::as_bytes(std::span(samples))));
}

TEST(Json, ABoundedListKeepsItsFirstElementsAndChecksOnlyTheSyntaxOfTheOthers) {
    const Codec<std::vector<Band>> two_bands = list_of(codec_of<Band>(), 2);
    const auto orders_of = [](const std::vector<Band>& bands) {
        std::vector<unsigned> orders;
        for (const Band& band : bands)
            orders.push_back(band.order);
        return orders;
    };
    const auto json = from_json(R"([{"order":1},{"order":2},{"order":"three"},[]])", two_bands);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(orders_of(*json), (std::vector{1U, 2U}));
    EXPECT_EQ(orders_of(from_json(R"([{"order":1}])", two_bands).value()), std::vector{1U});
    EXPECT_THAT(from_json(R"([{},{},{"order":]])", two_bands).error(), StartsWith("expected value"));
}

TEST(Json, PassesOnTheErrorsOfItsStreams) {
    EXPECT_EQ(write_json(Box{}, [](std::string_view) -> Status { return fail("disk full"); }).error(), "disk full");
    EXPECT_EQ(read_json<Box>([](std::span<char>) -> Result<std::size_t> { return fail("cut"); }).error(), "cut");
}

TEST(Json, ATextInAnotherEncodingDoesNotSpoilTheFile) {
    EXPECT_EQ(from_json<std::string>(to_json(std::string("caf\xe9")).value()).value(), "caf\uFFFD");
}

} // namespace
} // namespace korvel::records
