#include "records/compare.h"
#include "records/state_text.h"
#include "records/tests/support/specimens.h"

#include <gmock/gmock.h>

#include <cmath>

namespace korvel::records {
namespace {

using namespace specimens;

std::string box_with(std::string_view entries) {
    return R"((name:"",gain:1,)" + std::string(entries) + ")";
}

std::string error_of(std::string_view text) {
    const auto box = from_state_text<Box>(text);
    return box ? "no error" : box.error();
}

TEST(StateText, WritesEveryFormAndReadsItBack) {
    const std::string text = to_state_text(full_box()).value();
    EXPECT_EQ(text, R"((name:"\"É\"\\\n\u{01}",angle:-45,gain:1e16,low:(freq_hz:1.5e-5,strength:-0.0,order:2),)"
                    R"(bands:[(freq_hz:80.0,strength:1.0,order:4)],side:Right,slope:7,)"
                    R"(edge:Chamfer(depth_mm:12.0,angle_deg:Some(30.0)),corner:Some((3.1,0.0,-2.0)),)"
                    R"(flags:[true,false],levels:{"a b":255},samples:"AAAAAAAA8D8=",)"
                    R"(curve:"AAAAAAAANEAAAAAAAAAAAA==",sections:")" +
                        std::string(64, 'A') +
                        R"(",rows:["","AAAAAAAA8D8="],is_open:true,uid:Some(18446744073709551615),derived:false))");
    EXPECT_TRUE(equal(from_state_text<Box>(text).value(), full_box(), {.buffers_by_content = true}));

    EXPECT_EQ(to_state_text(Edge{Band{0.0001, NAN, 1}}).value(), "Tuned((freq_hz:0.0001,strength:NaN,order:1))");
    EXPECT_EQ(to_state_text(std::vector<double>{INFINITY, -INFINITY, 1e-5}).value(), "[inf,-inf,1e-5]");
}

TEST(StateText, AcceptsWhatAPersonMightType) {
    const Box box = from_state_text<Box>(R"--(// A box.
        Box( gain: -inf, "name": r#"a"b"#, r#angle: -0x1_0, /* (, */ side: Port,
             later: [(a: Some(Thing(b: {"k": ('c', (), -.5e+3)})), "d": None), NaN], later: r"",
             edge: Tuned(Band(freq_hz: +1_000., strength: -NaN, order: 0b11,),), corner: Some((1, 2, 3,),),
             curve: [(1, 2.5), [3, 4],], ) // Done.)--")
                        .value();
    EXPECT_EQ(box.gain, -INFINITY);
    EXPECT_EQ(box.name, "a\"b");
    EXPECT_EQ(box.angle, -16);
    EXPECT_TRUE(equal(std::get<Band>(box.edge), Band{1000.0, NAN, 3}, {.nan_equal = true}));
    EXPECT_EQ(box.corner, (std::array{1.0F, 2.0F, 3.0F}));
    EXPECT_EQ(box.curve, (std::vector<Pair>{{1.0, 2.5}, {3.0, 4.0}}));
}

TEST(StateText, SaysWhatIsWrong) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Expected opening `(` for struct `Box`"},
        {"Band()", "Expected struct `Box` but found `Band`"},
        {"()", "Unexpected missing field named `name` in `Box`"},
        {"(gain:1", "Expected closing `)`"},
        {"(gain 1)", "Expected colon"},
        {"(gain:1 angle:2)", "Expected comma"},
        {"(name:x)", "Expected string"},
        {"(gain:true)", "Expected float"},
        {box_with(","), "Expected identifier"},
        {box_with("") + "()", "Non-whitespace trailing characters"},
        {box_with("gain:1"), "Unexpected duplicate field named `gain` in `Box`"},
        {box_with("uid:7"), "Expected option"},
        {box_with("uid:Some(-1)"), "Integer is out of bounds"},
        {box_with("uid:Some(18446744073709551616)"), "Integer is out of bounds"},
        {box_with(R"(levels:{"a":300})"), "Integer is out of bounds"},
        {box_with("angle:1.0"), "Expected integer"},
        {box_with("is_open:true1"), "Expected boolean"},
        {box_with("bands:3"), "Expected a sequence but found a number instead"},
        {box_with("corner:Some((1,2,3,4))"), "Expected an array of length 3 but found 4 elements instead"},
        {box_with(R"(side:"Left")"), "Expected enum Side but found a string instead"},
        {box_with("side:left"),
         "Unexpected variant named `left` in enum `Side`, expected one of `Port`, `Left`, `Right` instead"},
        {box_with("edge:Chamfer()"), "Unexpected missing field named `depth_mm` in `Chamfer`"},
        {box_with("curve:[(a:1,b:2)]"), "data did not match any variant of untagged enum F64PairVecFormat"},
        {box_with(R"(samples:"AAAA")"), "base64 f64 array has 3 bytes, not a multiple of 8"},
        {box_with("x:[1 2]"), "Expected comma"},
        {box_with(R"(x:"\u{d800}")"), "Invalid escape"},
        {box_with("/*"), "Unclosed block comment"},
        {box_with("x:" + std::string(128, '[')), "Exceeded the nesting limit"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_THAT(error_of(text), testing::EndsWith(": " + message)) << text;

    EXPECT_EQ(error_of("(\n\n  gain: x)"), "3:9: Expected float");
    EXPECT_EQ(error_of(box_with("x:" + std::string(127, '[') + std::string(127, ']'))), "no error");
}

TEST(StateText, SalvagesTheMembersThatRead) {
    const auto members =
        state_members(R"( Band(note:"\",(", freq_hz:1.0], "order": 7, order:8, stray, strength:(1,2),) )");
    const auto [band, dropped_keys] = salvage_state<Band>(members.value()).value();
    EXPECT_TRUE(equal(band, Band{80.0, 0.5, 7}));
    EXPECT_THAT(dropped_keys, testing::ElementsAre("freq_hz", "order", "stray", "strength"));

    EXPECT_FALSE(state_members("(order:7"));
    EXPECT_FALSE(state_members("order:7)"));
}

TEST(StateText, SalvagesALongRecordInOnePass) {
    // Reading the record again for each member, as it once was, took hours on this one.
    std::string text = "(";
    for (int i = 0; i < 20000; ++i)
        text += "later:[1],order:x,";
    const auto [band, dropped_keys] = salvage_state<Band>(state_members(text + "order:9)").value()).value();
    EXPECT_EQ(band.order, 9U);
    EXPECT_EQ(dropped_keys.size(), 20000U) << "each unreadable order, and no repeat of a key that is not read";
}

} // namespace
} // namespace korvel::records
