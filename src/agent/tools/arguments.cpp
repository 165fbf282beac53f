#include "agent/tools/arguments.h"

#include "agent/tools/quotes.h"
#include "base/numeric.h"

#include <algorithm>
#include <limits>

namespace korvel::agent {
namespace {

using Base = Kind::Base;

/// How a plain kind is called in a schema and in an error, and the range of an integer.
struct KindInfo {
    Base base;
    std::string_view type;
    std::string_view wanted;
    std::int64_t min = 0;
    std::int64_t max = 0;
};

template <class T>
constexpr KindInfo integer_kind(Base base, std::string_view wanted) {
    return {base, "integer", wanted, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
}

constexpr KindInfo plain_kinds[] = {
    {Base::String, "string", "a string"},
    {Base::Number, "number", "f64"},
    integer_kind<std::int64_t>(Base::Whole, "a whole number"),
    integer_kind<std::uint8_t>(Base::U8, "u8"),
    integer_kind<std::uint16_t>(Base::U16, "u16"),
    integer_kind<std::uint32_t>(Base::U32, "u32"),
    integer_kind<std::int32_t>(Base::I32, "i32"),
    {Base::Boolean, "boolean", "a boolean"},
    {Base::Map, "object", "a map"},
};

const KindInfo& info_of(Base base) {
    return *std::ranges::find(plain_kinds, base, &KindInfo::base);
}

Kind item_of(Kind array) {
    --array.array_depth;
    return array;
}

// Schemas

Json::Object record_schema(std::span<const Field> fields, Json::Object& definitions);

Json::Object plain_schema(const KindInfo& info) {
    Json::Object schema{{"type", info.type}};
    // Widths are said by the range: validators refuse the "format" names of programming languages' types.
    if (info.type == "integer" && info.base != Base::Whole) {
        schema["minimum"] = info.min;
        schema["maximum"] = info.max;
    }
    if (info.base == Base::Map)
        schema["additionalProperties"] = true;
    return schema;
}

Json kind_schema(Kind kind, Json::Object& definitions) {
    if (kind.array_depth > 0)
        return Json::Object{{"type", "array"}, {"items", kind_schema(item_of(kind), definitions)}};
    if (kind.base == Base::Any)
        return Json::Object{};
    if (kind.base != Base::Record)
        return plain_schema(info_of(kind.base));
    definitions.emplace(kind.record->name, record_schema(kind.record->fields, definitions));
    return Json::Object{{"$ref", sformat("#/$defs/{}", kind.record->name)}};
}

Json field_schema(const Field& field, Json::Object& definitions) {
    Json::Object schema = *kind_schema(field.kind, definitions).object();
    if (field.presence != Presence::Required) {
        if (schema.contains("type"))
            schema["type"] = Json::Array{schema["type"], "null"};
        else if (schema.contains("$ref"))
            schema = Json::Object{{"anyOf", Json::Array{schema, Json::Object{{"type", "null"}}}}};
    }
    if (!field.description.empty())
        schema["description"] = field.description;
    return schema;
}

Json::Object record_schema(std::span<const Field> fields, Json::Object& definitions) {
    Json::Object properties;
    Json::Array required;
    for (const Field& field : fields) {
        if (field.listing == Listing::Unlisted)
            continue;
        properties.emplace(field.key, field_schema(field, definitions));
        if (field.presence == Presence::Required)
            required.emplace_back(field.key);
    }
    // A key that the record does not take is refused, and a client may see so before it calls.
    Json::Object schema{{"type", "object"}, {"additionalProperties", false}};
    if (!properties.empty())
        schema["properties"] = std::move(properties);
    if (!required.empty())
        schema["required"] = std::move(required);
    return schema;
}

// Reading

std::string found_text(const Json& value) {
    if (value.string())
        return "string " + quoted_excerpt(value.text());
    if (value.number())
        return sformat("{} `{}`", value.is_integer() ? "integer" : "floating point", value.text());
    if (value.boolean())
        return sformat("boolean `{}`", value.text());
    return value.array() ? "sequence" : value.object() ? "map" : "null";
}

/// Where in the arguments a value lies, as its errors name it: `at.id`, `points[2].y`.
std::string member_path(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : sformat("{}.{}", path, key);
}

/// An error of the value at `path`, which it names first, so that the client sees which of its arguments it was.
Failure value_error(std::string_view path, std::string_view error) {
    return path.empty() ? fail(error) : fail("`{}`: {}", quoted_excerpt(path), error);
}

Failure invalid_type(const Json& value, std::string_view wanted, std::string_view path) {
    return value_error(path, sformat("invalid type: {}, expected {}", found_text(value), wanted));
}

Result<Json> read_at(Kind kind, const Json& value, const std::string& path);

Result<Json> read_field(const Field& field, const Json& value, const std::string& path) {
    return value.is_null() && field.presence != Presence::Required ? Json() : read_at(field.kind, value, path);
}

std::string listed_keys(std::span<const Field> fields) {
    std::vector<std::string> keys;
    for (const Field& field : fields) {
        if (field.listing == Listing::Listed)
            keys.push_back(sformat("`{}`", field.key));
    }
    if (keys.empty())
        return "no arguments at all";
    if (keys.size() == 1)
        return keys.front();
    const std::string last = std::move(keys.back());
    keys.pop_back();
    return sformat("{}{} or {}", keys.size() > 1 ? "one of " : "", join(keys, ", "), last);
}

Failure unknown_field(std::span<const Field> fields, std::string_view path, std::string_view key) {
    return fail("unknown field `{}`, expected {}", quoted_excerpt(member_path(path, key)), listed_keys(fields));
}

Result<Json> read_members(std::span<const Field> fields, OtherKeys other_keys, const Json::Object& given,
                          std::string_view path) {
    Json::Object read;
    for (const auto& [key, value] : given) {
        const auto field = std::ranges::find(fields, key, &Field::key);
        if (field == fields.end()) {
            if (other_keys == OtherKeys::Skipped)
                continue;
            return unknown_field(fields, path, key);
        }
        Result<Json> member = read_field(*field, value, member_path(path, key));
        if (!member)
            return member;
        read.emplace(key, std::move(*member));
    }
    for (const Field& field : fields) {
        if (field.presence == Presence::Required && !read.contains(field.key))
            return fail("missing field `{}`", member_path(path, field.key));
        if (field.presence == Presence::Optional)
            read.emplace(field.key, Json());
    }
    return read;
}

/// A record may also come as the array of its values, in the order of its fields.
Result<Json> read_positional(const Record& record, const Json::Array& values, std::string_view path) {
    const std::size_t count = record.fields.size();
    Json::Object read;
    for (std::size_t i = 0; i < std::min(count, values.size()); ++i) {
        Result<Json> member = read_field(record.fields[i], values[i], member_path(path, record.fields[i].key));
        if (!member)
            return member;
        read.emplace(record.fields[i].key, std::move(*member));
    }
    if (values.size() < count)
        return value_error(path, sformat("invalid length {}, expected struct {} with {} element{}", values.size(),
                                         record.name, count, count == 1 ? "" : "s"));
    if (values.size() > count)
        return value_error(path, sformat("invalid length {}, expected fewer elements in array", values.size()));
    return read;
}

Result<Json> read_record(const Record& record, const Json& value, std::string_view path) {
    if (value.object())
        return read_members(record.fields, record.other_keys, *value.object(), path);
    if (value.array())
        return read_positional(record, *value.array(), path);
    return invalid_type(value, sformat("struct {}", record.name), path);
}

Result<Json> read_array(Kind item_kind, const Json& value, std::string_view path) {
    if (!value.array())
        return invalid_type(value, "a sequence", path);
    Json::Array read;
    for (const Json& given : value.items()) {
        Result<Json> item = read_at(item_kind, given, sformat("{}[{}]", path, read.size()));
        if (!item)
            return item;
        read.push_back(std::move(*item));
    }
    return read;
}

/// Every integer of the arguments is read here. A number without a fraction counts whatever its form, since JSON
/// Schema counts 2.0 as an integer and clients that hold numbers as doubles send it so; the handler gets it as
/// written without one, 2.
Result<Json> read_integer(const KindInfo& info, const Json& value, std::string_view path) {
    if (!value.number())
        return invalid_type(value, info.wanted, path);
    const std::optional<std::int64_t> whole = value.whole();
    if (whole && *whole >= info.min && *whole <= info.max)
        return Json(*whole);
    // A count has no width of its own: beyond 64 bits, its handler's range decides ("or more" for a length in taps).
    if (info.base == Base::Whole && (value.is_integer() || is_whole(*value.number())))
        return value;
    return value_error(path, sformat("invalid value: {}, expected {}", found_text(value), info.wanted));
}

Result<Json> read_plain(const KindInfo& info, const Json& value, std::string_view path) {
    if (info.base == Base::Number && value.number())
        return Json(*value.number());
    if (info.type == "integer")
        return read_integer(info, value, path);
    const bool fits = (info.base == Base::String && value.string()) ||
                      (info.base == Base::Boolean && value.boolean()) || (info.base == Base::Map && value.object());
    if (!fits)
        return invalid_type(value, info.wanted, path);
    return value;
}

Result<Json> read_at(Kind kind, const Json& value, const std::string& path) {
    if (kind.array_depth > 0)
        return read_array(item_of(kind), value, path);
    if (kind.base == Base::Any)
        return value;
    return kind.base == Base::Record ? read_record(*kind.record, value, path)
                                     : read_plain(info_of(kind.base), value, path);
}

} // namespace

Json input_schema(const Tool& tool) {
    if (!tool.has_record())
        return Json::Object{{"type", "object"}, {"properties", Json::Object{}}, {"additionalProperties", false}};
    Json::Object definitions;
    Json::Object schema = record_schema(tool.fields, definitions);
    schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    if (!definitions.empty())
        schema["$defs"] = std::move(definitions);
    return schema;
}

Result<Json> read_value(Kind kind, const Json& value) {
    return read_at(kind, value, "");
}

Result<Json> read_arguments(const Tool& tool, const Json& arguments) {
    if (!arguments.is_null() && !arguments.object())
        return invalid_type(arguments, "a map", "");
    const Json::Object none;
    Result<Json> read =
        read_members(tool.fields, OtherKeys::Refused, arguments.object() ? *arguments.object() : none, "");
    if (!read)
        return fail(bound_quoted_arguments(read.error(), arguments));
    if (!tool.has_record())
        return Json();
    return read;
}

Result<Json> checked_arguments(const Tool& tool, const Json& arguments) {
    Result<Json> params = read_arguments(tool, arguments);
    if (!params)
        return fail(escape_reply(sformat("failed to deserialize parameters: {}", params.error()), arguments));
    return params;
}

} // namespace korvel::agent
