#include "agent/tools/arguments.h"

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
    {Base::String, "string", "a string"},          {Base::Number, "number", "f64"},
    integer_kind<std::uint8_t>(Base::U8, "u8"),    integer_kind<std::uint16_t>(Base::U16, "u16"),
    integer_kind<std::uint32_t>(Base::U32, "u32"), integer_kind<std::int32_t>(Base::I32, "i32"),
    {Base::Boolean, "boolean", "a boolean"},       {Base::Map, "object", "a map"},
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
    if (info.type == "integer") {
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
    Json::Object schema{{"type", "object"}};
    if (!properties.empty())
        schema["properties"] = std::move(properties);
    if (!required.empty())
        schema["required"] = std::move(required);
    return schema;
}

// Reading

std::string found_text(const Json& value) {
    if (value.string())
        return "string " + value.text();
    if (value.number())
        return sformat("{} `{}`", value.is_integer() ? "integer" : "floating point", value.text());
    if (value.boolean())
        return sformat("boolean `{}`", value.text());
    return value.array() ? "sequence" : value.object() ? "map" : "null";
}

Failure invalid_type(const Json& value, std::string_view wanted) {
    return fail("invalid type: {}, expected {}", found_text(value), wanted);
}

Result<Json> read_field(const Field& field, const Json& value) {
    return value.is_null() && field.presence != Presence::Required ? Json() : read_value(field.kind, value);
}

Result<Json> read_members(std::span<const Field> fields, const Json::Object& given) {
    Json::Object read;
    for (const auto& [key, value] : given) {
        const auto field = std::ranges::find(fields, key, &Field::key);
        if (field == fields.end())
            continue;
        Result<Json> member = read_field(*field, value);
        if (!member)
            return member;
        read.emplace(key, std::move(*member));
    }
    for (const Field& field : fields) {
        if (field.presence == Presence::Required && !read.contains(field.key))
            return fail("missing field `{}`", field.key);
        if (field.presence == Presence::Optional)
            read.emplace(field.key, Json());
    }
    return read;
}

/// A record may also come as the array of its values, in the order of its fields.
Result<Json> read_positional(const Record& record, const Json::Array& values) {
    const std::size_t count = record.fields.size();
    Json::Object read;
    for (std::size_t i = 0; i < std::min(count, values.size()); ++i) {
        Result<Json> member = read_field(record.fields[i], values[i]);
        if (!member)
            return member;
        read.emplace(record.fields[i].key, std::move(*member));
    }
    if (values.size() < count)
        return fail("invalid length {}, expected struct {} with {} element{}", values.size(), record.name, count,
                    count == 1 ? "" : "s");
    if (values.size() > count)
        return fail("invalid length {}, expected fewer elements in array", values.size());
    return read;
}

Result<Json> read_record(const Record& record, const Json& value) {
    if (value.object())
        return read_members(record.fields, *value.object());
    if (value.array())
        return read_positional(record, *value.array());
    return invalid_type(value, sformat("struct {}", record.name));
}

Result<Json> read_array(Kind item_kind, const Json& value) {
    if (!value.array())
        return invalid_type(value, "a sequence");
    Json::Array read;
    for (const Json& given : value.items()) {
        Result<Json> item = read_value(item_kind, given);
        if (!item)
            return item;
        read.push_back(std::move(*item));
    }
    return read;
}

Result<Json> read_plain(const KindInfo& info, const Json& value) {
    if (info.base == Base::Number && value.number())
        return Json(*value.number());
    if (info.type == "integer" && value.is_integer()) {
        if (*value.number() < static_cast<double>(info.min) || *value.number() > static_cast<double>(info.max))
            return fail("invalid value: {}, expected {}", found_text(value), info.wanted);
        return value;
    }
    const bool fits = (info.base == Base::String && value.string()) ||
                      (info.base == Base::Boolean && value.boolean()) || (info.base == Base::Map && value.object());
    if (!fits)
        return invalid_type(value, info.wanted);
    return value;
}

// Keys that no field takes

void note_ignored_keys(std::span<const Field> fields, const Json& given, std::string_view owner, std::string_view path,
                       std::vector<std::string>& sentences);

std::string member_path(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : sformat("{}.{}", path, key);
}

/// Looks into the records that a value holds, however deep in arrays.
void note_ignored_keys_within(Kind kind, const Json& value, const std::string& path,
                              std::vector<std::string>& sentences) {
    if (kind.array_depth > 0) {
        if (!value.array())
            return;
        std::size_t index = 0;
        for (const Json& item : value.items())
            note_ignored_keys_within(item_of(kind), item, sformat("{}[{}]", path, index++), sentences);
    } else if (kind.base == Base::Record) {
        note_ignored_keys(kind.record->fields, value, sformat("`{}`", path), path, sentences);
    }
}

/// One sentence for each map, at any depth, that holds keys which its fields do not take: which they were, by their
/// whole path, and the keys that it takes.
void note_ignored_keys(std::span<const Field> fields, const Json& given, std::string_view owner, std::string_view path,
                       std::vector<std::string>& sentences) {
    if (!given.object())
        return;
    const std::size_t first = sentences.size(); // Its own sentence comes before those of the maps within it.
    std::vector<std::string> ignored;
    for (const auto& [key, value] : *given.object()) {
        const auto field = std::ranges::find(fields, key, &Field::key);
        if (field == fields.end())
            ignored.push_back(sformat("`{}`", member_path(path, key)));
        else
            note_ignored_keys_within(field->kind, value, member_path(path, key), sentences);
    }
    if (ignored.empty())
        return;
    std::vector<std::string> taken;
    for (const Field& field : fields)
        taken.push_back(sformat("`{}`", field.key));
    sentences.insert(sentences.begin() + static_cast<std::ptrdiff_t>(first),
                     sformat("Ignored {}: {} takes no such key{}. It takes {}.", join(ignored, ", "), owner,
                             ignored.size() == 1 ? "" : "s", taken.empty() ? "none" : join(taken, ", ")));
}

} // namespace

Json input_schema(const Tool& tool) {
    if (!tool.has_record())
        return Json::Object{{"type", "object"}, {"properties", Json::Object{}}};
    Json::Object definitions;
    Json::Object schema = record_schema(tool.fields, definitions);
    schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    if (!definitions.empty())
        schema["$defs"] = std::move(definitions);
    return schema;
}

std::string ignored_arguments_note(const Tool& tool, const Json& arguments) {
    std::vector<std::string> sentences;
    note_ignored_keys(tool.fields, arguments, tool.name, "", sentences);
    return sentences.empty() ? "" : "\n\n" + join(sentences, " ");
}

Result<Json> read_value(Kind kind, const Json& value) {
    if (kind.array_depth > 0)
        return read_array(item_of(kind), value);
    if (kind.base == Base::Any)
        return value;
    return kind.base == Base::Record ? read_record(*kind.record, value) : read_plain(info_of(kind.base), value);
}

Result<Json> read_arguments(const Tool& tool, const Json& arguments) {
    if (!arguments.is_null() && !arguments.object())
        return invalid_type(arguments, "a map");
    if (!tool.has_record())
        return Json();
    return read_members(tool.fields, arguments.is_null() ? Json::Object() : *arguments.object());
}

} // namespace korvel::agent
