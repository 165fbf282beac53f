#include "base/typed_number.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvel {
namespace {

constexpr double refused = -999.25;

/// A text, and what it reads as where the point is the decimal mark and where the comma is; `refused` for a refusal.
struct Case {
    std::string_view text;
    double point;
    double comma;
    TypedNumberFault fault = TypedNumberFault::NotNumber;
};

constexpr Case cases[] = {
    {"1.5", 1.5, 1.5},
    {"1,5", 1.5, 1.5},
    {"  2.25 \u00a0", 2.25, 2.25},
    {"1,5e3", 1500, 1500},
    {"1e3", 1000, 1000},
    {"2E-3", 0.002, 0.002},
    {"1e\u22123", 0.001, 0.001},
    {"\u22123", -3, -3},
    {"-3", -3, -3},
    {"+3", 3, 3},
    {".5", 0.5, 0.5},
    {"2.", 2, 2},
    {"2 000", refused, refused, TypedNumberFault::Grouped},
    {"2\u00a0000", refused, refused, TypedNumberFault::Grouped},
    {"2\u202f000", refused, refused, TypedNumberFault::Grouped},
    {"12 000", refused, refused, TypedNumberFault::Grouped},
    {"1 000 000", refused, refused, TypedNumberFault::Grouped},
    {"1 000,5", refused, refused, TypedNumberFault::Grouped},
    {"1 000.5", refused, refused, TypedNumberFault::Grouped},
    {"1,000,000", refused, refused, TypedNumberFault::Grouped},
    {"1.000.000", refused, refused, TypedNumberFault::Grouped},
    {"1,000.5", refused, refused, TypedNumberFault::Grouped},
    {"1.000,5", refused, refused, TypedNumberFault::Grouped},
    {"0,500", 0.5, 0.5},
    {"12,5", 12.5, 12.5},
    {"2,0000", 2, 2},
    {"2,000", refused, 2, TypedNumberFault::Ambiguous},
    {"-12,345", refused, -12.345, TypedNumberFault::Ambiguous},
    {"2.000", 2, refused, TypedNumberFault::Ambiguous},
    {"", refused, refused, TypedNumberFault::Empty},
    {" \t", refused, refused, TypedNumberFault::Empty},
    {"12abc", refused, refused},
    {"1 00", refused, refused},
    {"1 0000", refused, refused},
    {"1,2,3", refused, refused},
    {"1.000.5", refused, refused},
    {"1,000 000", refused, refused},
    {"1 000,000.5", refused, refused},
    {"1.5.000,5", refused, refused},
    {"- 3", refused, refused},
    {"--3", refused, refused},
    {"inf", refused, refused},
    {"nan", refused, refused},
    {"1e", refused, refused},
    {"e3", refused, refused},
    {".", refused, refused},
    {"2 Hz", refused, refused},
    {"0x10", refused, refused},
    {"1e999", refused, refused, TypedNumberFault::TooLarge},
};

TEST(TypedNumber, ReadsTheWholeTextInEachLanguageOrSaysWhyNot) {
    for (const Case& each : cases)
        for (const auto& [mark, expected] :
             {std::pair{DecimalMark::Point, each.point}, {DecimalMark::Comma, each.comma}}) {
            SCOPED_TRACE(sformat("{:?} with the decimal {}", each.text, char(mark)));
            const TypedNumber read = read_typed_number(each.text, mark);
            if (expected == refused) {
                ASSERT_FALSE(read.has_value()) << *read;
                EXPECT_EQ(read.error().fault, each.fault);
            } else {
                ASSERT_TRUE(read.has_value()) << int(read.error().fault);
                EXPECT_DOUBLE_EQ(*read, expected);
            }
        }
}

TEST(TypedNumber, ARefusalGivesTheReadingsThatTheTextMayStandFor) {
    EXPECT_EQ(read_typed_number("2,000", DecimalMark::Point).error(),
              (TypedNumberRefusal{TypedNumberFault::Ambiguous, 2, 2000}));
    EXPECT_EQ(read_typed_number("\u22121.500e2", DecimalMark::Comma).error(),
              (TypedNumberRefusal{TypedNumberFault::Ambiguous, -150, -150000}));
    EXPECT_EQ(read_typed_number("1\u202f000,5", DecimalMark::Comma).error(),
              (TypedNumberRefusal{.fault = TypedNumberFault::Grouped, .as_grouped = 1000.5}));
}

TEST(TypedNumber, EveryNumberWrittenInEitherLanguageReadsBack) {
    for (const double value : {0.0, -0.5, 1.0, 12.5, 1000.0, 2000.125, -4096.0, 123456.789, 1e-7})
        for (const DecimalMark mark : {DecimalMark::Point, DecimalMark::Comma})
            for (const int decimals : {0, 1, 3, 6}) {
                const std::string shown = fill_pattern("{:.{}}", {value, decimals}, mark);
                const TypedNumber read = read_typed_number(shown, mark);
                ASSERT_TRUE(read.has_value()) << shown;
                EXPECT_EQ(*read, parse_double(sformat("{:.{}}", value, decimals))) << shown;
            }
}

} // namespace
} // namespace korvel
