#pragma once

#include "base/result.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace korvel::inline base {

/// How a JSON value is written out.
struct JsonLayout {
    /// Spaces by level of nesting, with each element and member on a line of its own; 0 writes no white space.
    int indent = 0;
    /// Keys that every object writes first, in this order; its other keys follow in byte order.
    std::span<const std::string_view> first_keys = {};
};

/// How deep arrays and objects may nest in a text that Json::parse() reads: values are copied, written and destroyed
/// recursively, so a peer must not choose their depth.
inline constexpr std::size_t json_max_depth = 128;

/// A JSON value. It remembers whether a number was written as an integer, and keeps an object's keys in byte order.
class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json, std::less<>>;

    /// Null.
    Json();
    Json(bool flag);
    Json(double number);
    Json(std::int64_t number);
    Json(std::uint64_t number);
    Json(int number) : Json(std::int64_t{number}) {}
    Json(unsigned number) : Json(std::uint64_t{number}) {}
    Json(std::string text);
    Json(std::string_view text) : Json(std::string(text)) {}
    Json(const char* text) : Json(std::string(text)) {}
    Json(Array items);
    Json(Object members);
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(Json) noexcept;
    ~Json();

    /// The one value that the text holds. A key given twice is an error.
    static Result<Json> parse(std::string_view text);

    /// Without any white space; a number that is not an integer always shows it: 2.0.
    std::string text() const;
    std::string text(const JsonLayout& layout) const;

    bool is_null() const { return std::holds_alternative<std::monostate>(value_); }

    /// Whether it is a number that was written without fraction or exponent.
    bool is_integer() const;

    // Each gives nothing when the value is of another type.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<std::uint64_t> natural() const; ///< An integer that is not negative.
    /// A number without a fraction however it was written (2, 2.0, 2e3, -0.0), within 64 bits: see is_whole().
    std::optional<std::int64_t> whole() const;
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Object* object() const { return std::get_if<Object>(&value_); }

    /// The text of a string, or else the fallback.
    std::string_view string_or(std::string_view fallback) const { return string() ? *string() : fallback; }

    /// The member with this key; null when there is none, or this is no object.
    const Json& operator[](std::string_view key) const;

    /// Whether this is an object with that key, even if its value is null.
    bool contains(std::string_view key) const;

    /// The elements of an array; none for another type.
    std::span<const Json> items() const;

    bool operator==(const Json&) const;

private:
    void write(std::string& out, const JsonLayout& layout, int depth) const;

    /// A signed integer is negative.
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> value_;
};

} // namespace korvel::inline base
