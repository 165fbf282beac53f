#pragma once

#include "base/samples.h"
#include "records/reader.h"
#include "records/type.h"
#include "records/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

/// Codecs of the standard containers, made from the codecs of their elements.
/// A container's length, and whether an optional value is present, count as settings.
namespace korvel::records {

namespace detail {

/// Reads "(a, b, ...)" or "[a, b, ...]", whose elements `next` announces one by one.
class TupleReading {
public:
    TupleReading(Reader& reader, std::size_t length);

    void next(const Type& type, void* element);
    void end() { reader_.end_items(length_); }

private:
    Reader& reader_;
    std::size_t length_;
    std::size_t n_read_ = 0;
};

template <class E>
class OptionalType final : public Type {
    using T = std::optional<E>;

public:
    explicit OptionalType(Codec<E> inner) : inner_(std::move(inner)) {}

    void write(Writer& writer, const void* value) const override {
        const T& optional = *static_cast<const T*>(value);
        if (!optional)
            return writer.write_none();
        writer.begin(Container::Option);
        inner_->write(writer, &*optional);
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        T& optional = *static_cast<T*>(value);
        if (!reader.begin_option())
            return optional.reset();
        inner_->read(reader, &optional.emplace());
        reader.end_option();
    }
    bool equal(const void* a, const void* b, const Comparison& how) const override {
        const T &x = *static_cast<const T*>(a), &y = *static_cast<const T*>(b);
        if (x && y)
            return inner_->equal(&*x, &*y, how);
        return x.has_value() == y.has_value() || !how.roles.has(Role::Setting);
    }
    void copy(void* to, const void* from, Roles roles) const override {
        T& target = *static_cast<T*>(to);
        const T& source = *static_cast<const T*>(from);
        if (roles.has(Role::Setting) && !source)
            target.reset();
        if (roles.has(Role::Setting) && source && !target)
            target.emplace();
        if (target && source)
            inner_->copy(&*target, &*source, roles);
    }

private:
    Codec<E> inner_;
};

template <class E>
class ListType final : public Type {
    using T = std::vector<E>;

public:
    explicit ListType(Codec<E> element, std::size_t max_length = SIZE_MAX)
        : element_(std::move(element)), max_length_(max_length) {}

    void write(Writer& writer, const void* value) const override {
        writer.begin(Container::List);
        for (const E& element : *static_cast<const T*>(value)) {
            writer.item();
            element_->write(writer, &element);
        }
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        T& list = *static_cast<T*>(value);
        list.clear();
        reader.begin_list();
        while (reader.next_item()) {
            if (list.size() == max_length_) {
                reader.skip_value();
                continue;
            }
            E element{};
            if (Salvaging* salvaging = element_->is_record() ? reader.salvaging() : nullptr) {
                if (!salvage_element(reader, *salvaging, list.size(), element))
                    continue;
            } else {
                element_->read(reader, &element);
            }
            list.push_back(std::move(element));
        }
    }
    bool equal(const void* a, const void* b, const Comparison& how) const override {
        const T &x = *static_cast<const T*>(a), &y = *static_cast<const T*>(b);
        if (how.roles.has(Role::Setting) && x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            const E &left = x[i], &right = y[i]; // Temporaries in a list of booleans.
            if (!element_->equal(&left, &right, how))
                return false;
        }
        return true;
    }
    void copy(void* to, const void* from, Roles roles) const override {
        T& target = *static_cast<T*>(to);
        const T& source = *static_cast<const T*>(from);
        if constexpr (std::is_arithmetic_v<E>) {
            if (roles.has(Role::Setting))
                target = source;
        } else {
            if (roles.has(Role::Setting))
                target.resize(source.size());
            for (std::size_t i = 0; i < std::min(target.size(), source.size()); ++i)
                element_->copy(&target[i], &source[i], roles);
        }
    }

private:
    /// Reads the record at `index` key by key, or leaves it out when it is no record or lacks what it cannot be
    /// without (see `FieldOf::essential`), and says so: then only that is said of it.
    bool salvage_element(Reader& reader, Salvaging& salvaging, std::size_t index, E& element) const {
        salvaging.path.push_back({.index = index});
        const std::size_t losses_before = salvaging.losses.size();
        const std::optional<ReadError> error = reader.attempt([&] { element_->read(reader, &element); });
        if (error) {
            salvaging.losses.resize(losses_before);
            salvaging.lose(Loss::Kind::Dropped, error->what(), reader.stepped_over());
        }
        salvaging.path.pop_back();
        return !error;
    }

    Codec<E> element_;
    std::size_t max_length_;
};

template <class E, std::size_t N>
class ArrayType final : public WholeType<std::array<E, N>> {
    using T = std::array<E, N>;

public:
    explicit ArrayType(Codec<E> element) : element_(std::move(element)) {}

    void write(Writer& writer, const void* value) const override {
        writer.begin(Container::Tuple);
        for (const E& element : this->get(value)) {
            writer.item();
            element_->write(writer, &element);
        }
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        TupleReading tuple(reader, N);
        for (E& element : this->get(value))
            tuple.next(*element_.type(), &element);
        tuple.end();
    }

private:
    bool same(const T& a, const T& b, const Comparison& how) const override {
        for (std::size_t i = 0; i < N; ++i)
            if (!element_->equal(&a[i], &b[i], how))
                return false;
        return true;
    }

    Codec<E> element_;
};

template <class T, class A, class B>
class PairType final : public WholeType<T> {
public:
    PairType(A T::*first, B T::*second) : first_(first), second_(second) {}

    void write(Writer& writer, const void* value) const override {
        writer.begin(Container::Tuple);
        writer.item();
        codec_of<A>()->write(writer, &(this->get(value).*first_));
        writer.item();
        codec_of<B>()->write(writer, &(this->get(value).*second_));
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        TupleReading tuple(reader, 2);
        tuple.next(*codec_of<A>().type(), &(this->get(value).*first_));
        tuple.next(*codec_of<B>().type(), &(this->get(value).*second_));
        tuple.end();
    }

private:
    bool same(const T& a, const T& b, const Comparison& how) const override {
        return codec_of<A>()->equal(&(a.*first_), &(b.*first_), how) &&
               codec_of<B>()->equal(&(a.*second_), &(b.*second_), how);
    }

    A T::*first_;
    B T::*second_;
};

template <class E>
class MapType final : public WholeType<std::map<std::string, E>> {
    using T = std::map<std::string, E>;

public:
    void write(Writer& writer, const void* value) const override {
        writer.begin(Container::Map);
        for (const auto& [key, element] : this->get(value)) {
            writer.key(key);
            codec_of<E>()->write(writer, &element);
        }
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        T& map = this->get(value);
        map.clear();
        reader.begin_map();
        while (const auto key = reader.next_key()) {
            E& element = map[std::string(*key)];
            reader.begin_value();
            codec_of<E>()->read(reader, &element);
        }
    }

private:
    bool same(const T& a, const T& b, const Comparison& how) const override {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
            return x.first == y.first && codec_of<E>()->equal(&x.second, &y.second, how);
        });
    }
};

template <class E>
class SharedListType final : public WholeType<Shared<E>> {
public:
    explicit SharedListType(Codec<E> element) : element_(std::move(element)) {}

    void write(Writer& writer, const void* value) const override {
        writer.begin(Container::List);
        for (const E& element : this->get(value)) {
            writer.item();
            element_->write(writer, &element);
        }
        writer.end();
    }
    void read(Reader& reader, void* value) const override {
        std::vector<E> list;
        reader.begin_list();
        while (reader.next_item())
            element_->read(reader, &list.emplace_back());
        this->get(value) = Shared<E>(std::move(list));
    }

private:
    bool same(const Shared<E>& a, const Shared<E>& b, const Comparison& how) const override {
        if (a.same_buffer(b))
            return true;
        return how.buffers_by_content &&
               std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [&](const E& x, const E& y) { return element_->equal(&x, &y, how); });
    }

    Codec<E> element_;
};

} // namespace detail

/// An optional value whose inner value has a codec of its own.
template <class E>
Codec<std::optional<E>> optional_of(Codec<E> inner) {
    return make_codec<std::optional<E>, detail::OptionalType<E>>(std::move(inner));
}

/// A list whose elements have a codec of their own.
template <class E>
Codec<std::vector<E>> list_of(Codec<E> element) {
    return make_codec<std::vector<E>, detail::ListType<E>>(std::move(element));
}

/// A list of which a text gives only the first `max_length` elements: the others are checked as values and dropped,
/// so that a short text cannot make a huge list.
template <class E>
Codec<std::vector<E>> list_of(Codec<E> element, std::size_t max_length) {
    return make_codec<std::vector<E>, detail::ListType<E>>(std::move(element), max_length);
}

/// A struct stored as the pair of two of its members.
template <class T, class A, class B>
Codec<T> pair_of(A T::*first, B T::*second) {
    return make_codec<T, detail::PairType<T, A, B>>(first, second);
}

template <class E>
Codec<std::optional<E>> describe(Of<std::optional<E>>) {
    return optional_of(codec_of<E>());
}

template <class E>
Codec<std::vector<E>> describe(Of<std::vector<E>>) {
    return list_of(codec_of<E>());
}

template <class E>
Codec<Shared<E>> describe(Of<Shared<E>>) {
    return make_codec<Shared<E>, detail::SharedListType<E>>(codec_of<E>());
}

template <class E, std::size_t N>
Codec<std::array<E, N>> describe(Of<std::array<E, N>>) {
    return make_codec<std::array<E, N>, detail::ArrayType<E, N>>(codec_of<E>());
}

template <class A, class B>
Codec<std::pair<A, B>> describe(Of<std::pair<A, B>>) {
    return pair_of(&std::pair<A, B>::first, &std::pair<A, B>::second);
}

template <class E>
Codec<std::map<std::string, E>> describe(Of<std::map<std::string, E>>) {
    return make_codec<std::map<std::string, E>, detail::MapType<E>>();
}

} // namespace korvel::records
