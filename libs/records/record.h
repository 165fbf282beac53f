#pragma once

#include "records/shape.h"
#include "records/type.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace korvel::records {
namespace detail {

/// One row of a table, with the C++ types erased.
struct Field {
    std::string_view key;
    std::ptrdiff_t offset = 0; ///< Of the member within its record, in bytes.
    std::shared_ptr<const Type> type;
    void (*assign)(void* to, const void* from) = nullptr;
    Role role = Role::Setting;
    bool is_read = true;
    bool is_written = true;
    bool is_required = false;
    bool is_essential = false;
    std::shared_ptr<const void> absent_value;        ///< Null: an absent key keeps the new record's value.
    bool (*is_omitted)(const void* value) = nullptr; ///< Null: the key is always written.
};

/// A table, with the C++ types erased.
struct Table {
    RecordName name;
    std::vector<Field> fields;
    std::function<void(void*)> make_new;
    std::function<void(void*)> after_read;
    /// Gives one member of a record the value of the new record's: what a key that does not read falls back on.
    std::function<void(void* record, const Field& field)> reset_member;
};

/// The Type that walks a table.
std::shared_ptr<const Type> record_type(Table table);

/// An object in which to measure where members lie.
template <class T>
const T& specimen() {
    static const T value{};
    return value;
}

inline std::ptrdiff_t offset_in(const void* whole, const void* part) {
    return static_cast<const std::byte*>(part) - static_cast<const std::byte*>(whole);
}

template <class M>
void assign(void* to, const void* from) {
    *static_cast<M*>(to) = *static_cast<const M*>(from);
}

/// Follows member pointers from a record down to a member of a member.
template <class T, class Member, class... Rest>
const auto& follow(const T& value, Member member, Rest... rest) {
    if constexpr (sizeof...(Rest) == 0)
        return value.*member;
    else
        return follow(value.*member, rest...);
}

} // namespace detail

template <class List>
const Codec<List>& compact();

/// A field of type M in the record R, while its attributes are being chosen. `HasCodec` tells whether one of them has
/// replaced `describe(Of<M>)`, which then need not exist.
template <class R, class M, bool HasCodec = false>
struct FieldOf {
    detail::Field erased;

    /// An absent key fails the read.
    FieldOf required() && {
        erased.is_required = true;
        return std::move(*this);
    }
    /// The record is nothing without this member, its own data: a salvaging reader leaves a record of a list out
    /// when the key is absent or does not read, rather than giving it its default.
    FieldOf essential() && {
        erased.is_essential = true;
        return std::move(*this);
    }
    /// An absent key gives this value instead of the new record's.
    FieldOf absent(M value) && {
        erased.absent_value = std::make_shared<const M>(std::move(value));
        return std::move(*this);
    }
    /// The key is left out when the optional value is none.
    FieldOf omitted_when_none() && {
        erased.is_omitted = [](const void* value) { return !static_cast<const M*>(value)->has_value(); };
        return std::move(*this);
    }
    /// The key is accepted in files but never written.
    FieldOf never_written() && {
        erased.is_written = false;
        return std::move(*this);
    }
    /// The key is written, and skipped like an unknown one on reading.
    FieldOf never_read() && {
        erased.is_read = false;
        return std::move(*this);
    }
    /// The member, with all it holds, has the role `View`.
    FieldOf view() && {
        erased.role = Role::View;
        return std::move(*this);
    }
    /// The member, with all it holds, has the role `Computed`.
    FieldOf computed() && {
        erased.role = Role::Computed;
        return std::move(*this);
    }
    /// The member is stored by this codec instead of its type's usual one.
    FieldOf<R, M, true> with(const Codec<M>& codec) && {
        erased.type = codec.type();
        return {std::move(erased)};
    }
    /// The member is a compact number list, or a list of rows of them.
    FieldOf<R, M, true> compact() && { return std::move(*this).with(records::compact<M>()); }
};

/// The field `key`, held by a member of R or, given further member pointers, by a member of that member.
template <class R, class First, class... Rest>
auto field(std::string_view key, First R::*first, Rest... rest) {
    const R& whole = detail::specimen<R>();
    const auto& member = detail::follow(whole, first, rest...);
    using M = std::remove_cvref_t<decltype(member)>;
    return FieldOf<R, M>{{.key = key, .offset = detail::offset_in(&whole, &member), .assign = detail::assign<M>}};
}

/// A finished row of R's table; the members of R's base classes are R's too.
template <class R>
struct Row {
    template <class Owner, class M, bool HasCodec>
    requires std::derived_from<R, Owner> Row(FieldOf<Owner, M, HasCodec>&& field) : erased(std::move(field.erased)) {
        const R& whole = detail::specimen<R>();
        erased.offset += detail::offset_in(&whole, static_cast<const Owner*>(&whole));
        if constexpr (!HasCodec)
            erased.type = codec_of<M>().type();
    }

    detail::Field erased;
};

/// What a record does around the reading of its fields.
template <class R>
struct Hooks {
    R (*make_new)() = nullptr;        ///< Builds the record that reading starts from, if that is not `R{}`.
    void (*after_read)(R&) = nullptr; ///< Runs once every key is settled.
};

namespace detail {

template <class R>
Table make_table(RecordName name, std::initializer_list<Row<R>> rows, Hooks<R> hooks) {
    Table table{.name = name};
    for (const Row<R>& row : rows)
        table.fields.push_back(row.erased);
    table.make_new = [make = hooks.make_new](void* value) { *static_cast<R*>(value) = make ? make() : R{}; };
    table.reset_member =
        [fresh = std::make_shared<const R>(hooks.make_new ? hooks.make_new() : R{})](void* record, const Field& field) {
            const auto* from = reinterpret_cast<const std::byte*>(fresh.get()) + field.offset;
            field.assign(static_cast<std::byte*>(record) + field.offset, from);
        };
    if (hooks.after_read)
        table.after_read = [hook = hooks.after_read](void* value) { hook(*static_cast<R*>(value)); };
    return table;
}

} // namespace detail

/// The codec of a record: its name and its fields in the order of writing. Names and keys must be literals.
/// Reading starts from the new record, replaces each present member whole, then settles the absent keys.
template <class R>
Codec<R> record(std::string_view name, std::initializer_list<Row<R>> fields, Hooks<R> hooks = {}) {
    return Codec<R>(detail::record_type(detail::make_table<R>({.name = name}, fields, hooks)));
}

} // namespace korvel::records
