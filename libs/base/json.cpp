#include "base/json.h"

#include "base/numeric.h"
#include "base/overloaded.h"
#include "base/unicode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel::inline base {
namespace {

void write_string(std::string& out, std::string_view bytes) {
    constexpr std::string_view escaped = "\"\\\b\f\n\r\t";
    constexpr std::string_view letters = "\"\\bfnrt";
    out += '"';
    for (const char character : to_valid_utf8(bytes)) {
        if (const std::size_t index = escaped.find(character); index != escaped.npos)
            (out += '\\') += letters[index];
        else if (static_cast<unsigned char>(character) < ' ')
            sformat_to(out, "\\u{:04x}", static_cast<unsigned>(character));
        else
            out += character;
    }
    out += '"';
}

} // namespace

Json::Json() = default;
Json::Json(bool flag) : value_(flag) {}
Json::Json(double number) : value_(number) {}
Json::Json(std::uint64_t number) : value_(number) {}
Json::Json(std::string text) : value_(std::move(text)) {}
Json::Json(Array items) : value_(std::move(items)) {}
Json::Json(Object members) : value_(std::move(members)) {}
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json::~Json() = default;

Json::Json(std::int64_t number) : value_(number) {
    if (number >= 0)
        value_ = static_cast<std::uint64_t>(number);
}

Json& Json::operator=(Json other) noexcept {
    value_ = std::move(other.value_);
    return *this;
}

bool Json::operator==(const Json& other) const {
    return value_ == other.value_;
}

bool Json::is_integer() const {
    return std::holds_alternative<std::int64_t>(value_) || std::holds_alternative<std::uint64_t>(value_);
}

std::optional<bool> Json::boolean() const {
    const bool* flag = std::get_if<bool>(&value_);
    return flag ? std::optional(*flag) : std::nullopt;
}

std::optional<std::uint64_t> Json::natural() const {
    const std::uint64_t* number = std::get_if<std::uint64_t>(&value_);
    return number ? std::optional(*number) : std::nullopt;
}

std::optional<std::int64_t> Json::whole() const {
    if (const std::int64_t* negative = std::get_if<std::int64_t>(&value_))
        return *negative;
    if (const std::uint64_t* natural = std::get_if<std::uint64_t>(&value_))
        return std::in_range<std::int64_t>(*natural) ? std::optional<std::int64_t>(*natural) : std::nullopt;
    const double* number = std::get_if<double>(&value_);
    return number ? whole_number(*number) : std::nullopt;
}

std::optional<double> Json::number() const {
    if (const double* number = std::get_if<double>(&value_))
        return *number;
    if (const std::int64_t* negative = std::get_if<std::int64_t>(&value_))
        return static_cast<double>(*negative);
    if (const std::optional<std::uint64_t> whole = natural())
        return static_cast<double>(*whole);
    return std::nullopt;
}

const Json& Json::operator[](std::string_view key) const {
    static const Json null;
    return contains(key) ? object()->find(key)->second : null;
}

bool Json::contains(std::string_view key) const {
    return object() && object()->contains(key);
}

std::span<const Json> Json::items() const {
    return array() ? std::span<const Json>(*array()) : std::span<const Json>();
}

std::string Json::text() const {
    return text(JsonLayout{});
}

std::string Json::text(const JsonLayout& layout) const {
    std::string out;
    write(out, layout, 0);
    return out;
}

void Json::write(std::string& out, const JsonLayout& layout, int depth) const {
    const auto line_break = [&](int level) {
        if (layout.indent > 0)
            out.append(1, '\n').append(static_cast<std::size_t>(layout.indent * level), ' ');
    };
    // Writes the elements or members between the brackets, each after its separator and on a line of its own.
    const auto nested = [&](char opening, char closing, std::size_t count, const auto& write_element) {
        out += opening;
        for (std::size_t index = 0; index < count; ++index) {
            if (index > 0)
                out += ',';
            line_break(depth + 1);
            write_element(index);
        }
        if (count > 0)
            line_break(depth);
        out += closing;
    };
    std::visit(Overloaded{
                   [&](std::monostate) { out += "null"; },
                   [&](std::integral auto value) { sformat_to(out, "{}", value); },
                   [&](double number) { out += std::isfinite(number) ? sformat("{:?}", number) : "null"; },
                   [&](const std::string& text) { write_string(out, text); },
                   [&](const Array& items) {
                       nested('[', ']', items.size(),
                              [&](std::size_t index) { items[index].write(out, layout, depth + 1); });
                   },
                   [&](const Object& members) {
                       std::vector<const Object::value_type*> ordered;
                       for (const std::string_view key : layout.first_keys)
                           if (const auto found = members.find(key); found != members.end())
                               ordered.push_back(&*found);
                       for (const auto& member : members)
                           if (std::ranges::find(layout.first_keys, member.first) == layout.first_keys.end())
                               ordered.push_back(&member);
                       nested('{', '}', ordered.size(), [&](std::size_t index) {
                           write_string(out, ordered[index]->first);
                           out += layout.indent > 0 ? ": " : ":";
                           ordered[index]->second.write(out, layout, depth + 1);
                       });
                   },
               },
               value_);
}

} // namespace korvel::inline base
