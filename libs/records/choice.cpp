#include "records/choice.h"

#include <algorithm>

namespace korvel::records::detail {

Choices::Choices(std::string_view name, std::vector<Alternative> alternatives, std::initializer_list<Alias> aliases)
    : name_(name), alternatives_(std::move(alternatives)), aliases_(aliases) {}

Choices::Choices(std::string_view name, std::initializer_list<std::string_view> names,
                 std::initializer_list<Alias> aliases)
    : name_(name), aliases_(aliases) {
    for (const std::string_view variant : names)
        alternatives_.push_back({.name = variant});
}

std::optional<std::size_t> Choices::find(std::string_view name) const {
    if (const auto alias = std::ranges::find(aliases_, name, &Alias::alias); alias != aliases_.end())
        name = alias->name;
    const auto found = std::ranges::find(alternatives_, name, &Alternative::name);
    if (found == alternatives_.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - alternatives_.begin());
}

void Choices::write(Writer& writer, std::size_t index, const void* data) const {
    if (index >= alternatives_.size())
        throw WriteError(std::string(name_) + " has no such variant");
    const Alternative& alternative = alternatives_[index];
    writer.begin_variant(alternative.name, alternative.payload);
    if (alternative.type)
        alternative.type->write(writer, data);
    writer.end_variant(alternative.payload);
}

std::size_t Choices::read_name(Reader& reader) const {
    const std::string_view found = reader.begin_variant(name_);
    if (const auto index = find(found))
        return *index;

    std::vector<std::string_view> names;
    for (const Alternative& alternative : alternatives_) {
        for (const Alias& alias : aliases_) {
            if (alias.name == alternative.name)
                names.push_back(alias.alias);
        }
        names.push_back(alternative.name);
    }
    throw reader.unknown_variant(name_, found, names);
}

void Choices::read_data(Reader& reader, std::size_t index, void* data) const {
    const Alternative& alternative = alternatives_[index];
    reader.begin_payload(alternative.payload);
    if (alternative.type)
        alternative.type->read(reader, data);
    reader.end_variant(alternative.payload);
}

bool Choices::same_data(std::size_t index, const void* a, const void* b, const Comparison& how) const {
    const Alternative& alternative = alternatives_[index];
    return !alternative.type || alternative.type->equal(a, b, how);
}

} // namespace korvel::records::detail
