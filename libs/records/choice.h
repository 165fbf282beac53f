#pragma once

#include "records/reader.h"
#include "records/record.h"
#include "records/writer.h"

#include <array>
#include <variant>

/// Codecs of values that are one of several named things: enums and `std::variant`s.
namespace korvel::records {

/// A second name under which a variant is read.
struct Alias {
    std::string_view alias;
    std::string_view name;
};

namespace detail {

/// One variant of an enumeration.
struct Alternative {
    std::string_view name;
    Payload payload = Payload::None;
    std::shared_ptr<const Type> type; ///< Null for `Payload::None`.
};

/// The variants of an enumeration, by index, and the notation-independent way to write and read one.
class Choices {
public:
    Choices(std::string_view name, std::vector<Alternative> alternatives, std::initializer_list<Alias> aliases);
    Choices(std::string_view name, std::initializer_list<std::string_view> names, std::initializer_list<Alias> aliases);

    void write(Writer& writer, std::size_t index, const void* data) const;
    /// Reads up to the variant's data and returns its index; `read_data` must follow.
    std::size_t read_name(Reader& reader) const;
    void read_data(Reader& reader, std::size_t index, void* data) const;
    bool same_data(std::size_t index, const void* a, const void* b, const Comparison& how) const;

    std::string_view name_at(std::size_t index) const { return alternatives_.at(index).name; }
    std::optional<std::size_t> find(std::string_view name) const;

private:
    std::string_view name_;
    std::vector<Alternative> alternatives_;
    std::vector<Alias> aliases_;
};

template <class E>
class EnumType final : public WholeType<E> {
public:
    explicit EnumType(Choices choices) : choices_(std::move(choices)) {}

    void write(Writer& writer, const void* value) const override {
        choices_.write(writer, static_cast<std::size_t>(this->get(value)), nullptr);
    }
    void read(Reader& reader, void* value) const override {
        const std::size_t index = choices_.read_name(reader);
        choices_.read_data(reader, index, nullptr);
        this->get(value) = static_cast<E>(index);
    }
    const Choices& choices() const { return choices_; }

private:
    bool same(const E& a, const E& b, const Comparison&) const override { return a == b; }

    Choices choices_;
};

template <class V>
class VariantType;

template <class... Held>
class VariantType<std::variant<Held...>> final : public WholeType<std::variant<Held...>> {
    using V = std::variant<Held...>;

public:
    explicit VariantType(Choices choices) : choices_(std::move(choices)) {}

    void write(Writer& writer, const void* value) const override {
        choices_.write(writer, this->get(value).index(), data_of(this->get(value)));
    }
    void read(Reader& reader, void* value) const override {
        static constexpr std::array emplace{+[](V& v) -> void* { return &v.template emplace<Held>(); }...};
        const std::size_t index = choices_.read_name(reader);
        choices_.read_data(reader, index, emplace[index](this->get(value)));
    }

private:
    static const void* data_of(const V& value) {
        return std::visit([](const auto& held) -> const void* { return &held; }, value);
    }
    bool same(const V& a, const V& b, const Comparison& how) const override {
        return a.index() == b.index() && choices_.same_data(a.index(), data_of(a), data_of(b), how);
    }

    Choices choices_;
};

template <class E>
const Choices& choices_of() {
    return dynamic_cast<const EnumType<E>&>(*codec_of<E>().type()).choices();
}

} // namespace detail

/// The codec of an enum stored by name; `names` are those of its values 0, 1, 2...
template <class E>
Codec<E> enumeration(std::string_view name, std::initializer_list<std::string_view> names,
                     std::initializer_list<Alias> aliases = {}) {
    return make_codec<E, detail::EnumType<E>>(detail::Choices(name, names, aliases));
}

/// The stored name of a value of an enum described by `enumeration`.
template <class E>
std::string_view name_of(E value) {
    return detail::choices_of<E>().name_at(static_cast<std::size_t>(value));
}

/// Describes the alternative A of a `std::variant`, once the enumeration's name is known.
template <class A>
struct Case {
    std::function<detail::Alternative(std::string_view enumeration)> describe;
};

/// A variant without data; A is an empty struct.
template <class A>
Case<A> unit_case(std::string_view name) {
    return {[name](std::string_view) { return detail::Alternative{.name = name}; }};
}

/// A variant with named fields, the members of A.
template <class A>
Case<A> record_case(std::string_view name, std::initializer_list<Row<A>> fields) {
    return {[table = detail::make_table<A>({.name = name}, fields, {})](std::string_view enumeration) mutable {
        table.name.enumeration = enumeration;
        return detail::Alternative{table.name.name, Payload::Fields, detail::record_type(table)};
    }};
}

/// A variant with one unnamed value, stored by A's own codec.
template <class A>
Case<A> value_case(std::string_view name) {
    return {[name](std::string_view) { return detail::Alternative{name, Payload::Value, codec_of<A>().type()}; }};
}

/// The codec of the `std::variant` of the cases' types, in their order.
template <class... Held>
Codec<std::variant<Held...>> variant(std::string_view name, std::initializer_list<Alias> aliases, Case<Held>... cases) {
    using V = std::variant<Held...>;
    return make_codec<V, detail::VariantType<V>>(detail::Choices(name, {cases.describe(name)...}, aliases));
}

/// The same without aliases.
template <class... Held>
Codec<std::variant<Held...>> variant(std::string_view name, Case<Held>... cases) {
    return records::variant(name, std::initializer_list<Alias>{}, std::move(cases)...);
}

} // namespace korvel::records
