#pragma once

#include "records/describe.h"
#include "records/role.h"

#include <memory>
#include <utility>

namespace korvel::records {

class Reader;
class Writer;

/// How the values of one C++ type are stored, compared and copied.
/// Values pass as untyped addresses so that the walks are compiled once, not once per record; `Codec<T>` and the
/// table builders are what keeps an address and its Type together.
class Type {
public:
    virtual ~Type() = default;

    virtual void write(Writer& writer, const void* value) const = 0;
    /// Replaces the whole value, or throws ReadError.
    virtual void read(Reader& reader, void* value) const = 0;
    virtual bool equal(const void* a, const void* b, const Comparison& how) const = 0;
    virtual void copy(void* to, const void* from, Roles roles) const = 0;

    /// True for a floating-point number, which JSON writes as null when it is not finite.
    virtual bool is_real() const { return false; }
    /// True for a record, whose members a salvaging reader can give up one by one.
    virtual bool is_record() const { return false; }
};

/// The Type of the values of T.
template <class T>
class Codec {
public:
    explicit Codec(std::shared_ptr<const Type> type) : type_(std::move(type)) {}

    const Type* operator->() const { return type_.get(); }
    const std::shared_ptr<const Type>& type() const { return type_; }

private:
    std::shared_ptr<const Type> type_;
};

/// Makes a `Kind` from the arguments and declares it the Type of T.
template <class T, class Kind, class... Arguments>
Codec<T> make_codec(Arguments&&... arguments) {
    // Converting first keeps this to one shared_ptr instantiation for all kinds.
    const Type* type = new Kind(std::forward<Arguments>(arguments)...);
    return Codec<T>(std::shared_ptr<const Type>(type));
}

/// The codec that `describe` gives for T, built on first use.
template <class T>
const Codec<T>& codec_of() {
    static const Codec<T> codec = describe(Of<T>{});
    return codec;
}

/// A Type without fields of its own: it is compared and copied whole, as a setting.
template <class T>
class WholeType : public Type {
public:
    bool equal(const void* a, const void* b, const Comparison& how) const final {
        return !how.roles.has(Role::Setting) || same(get(a), get(b), how);
    }
    void copy(void* to, const void* from, Roles roles) const final {
        if (roles.has(Role::Setting))
            get(to) = get(from);
    }

protected:
    static T& get(void* value) { return *static_cast<T*>(value); }
    static const T& get(const void* value) { return *static_cast<const T*>(value); }

    virtual bool same(const T& a, const T& b, const Comparison& how) const = 0;
};

} // namespace korvel::records
