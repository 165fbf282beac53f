#include "base/json.h"

#include <gmock/gmock.h>

namespace korvel {
namespace {

const Json nested = Json::Object{
    {"b", Json::Array{1, "two", Json::Object{}}},
    {"a", Json::Array{}},
    {"c", Json::Object{{"z", Json()}, {"b", 0.5}}},
};

TEST(JsonLayout, IndentsLikeAReadableFileAndPutsTheFirstKeysFirst) {
    EXPECT_EQ(nested.text(), R"({"a":[],"b":[1,"two",{}],"c":{"b":0.5,"z":null}})");
    // The same as Python's json.dumps(value, indent=2) for members in this order.
    EXPECT_EQ(nested.text({.indent = 2}),
              "{\n  \"a\": [],\n  \"b\": [\n    1,\n    \"two\",\n    {}\n  ],\n  \"c\": {\n    \"b\": 0.5,\n"
              "    \"z\": null\n  }\n}");
    constexpr std::string_view order[] = {"z", "c", "missing", "b"};
    EXPECT_EQ(nested.text({.first_keys = order}), R"({"c":{"z":null,"b":0.5},"b":[1,"two",{}],"a":[]})");
    EXPECT_EQ(Json::parse(nested.text({.indent = 3, .first_keys = order})).value(), nested);
}

} // namespace
} // namespace korvel
