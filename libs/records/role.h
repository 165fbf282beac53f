#pragma once

#include <initializer_list>

namespace korvel::records {

/// Why a field exists, which decides whether undo steps and job keys look at it.
enum class Role {
    Setting,  ///< Chosen by the user or measured; the default.
    View,     ///< Changes only what is shown.
    Computed, ///< Can be made again from the settings.
};

/// A set of roles.
class Roles {
public:
    constexpr Roles(Role role) : bits_(bit(role)) {}
    constexpr Roles(std::initializer_list<Role> roles) {
        for (const Role role : roles)
            bits_ |= bit(role);
    }

    constexpr bool has(Role role) const { return (bits_ & bit(role)) != 0; }

private:
    static constexpr unsigned bit(Role role) { return 1U << static_cast<unsigned>(role); }

    unsigned bits_ = 0;
};

/// Every field of a table.
inline constexpr Roles all_roles{Role::Setting, Role::View, Role::Computed};

/// What makes two values equal.
struct Comparison {
    Roles roles = all_roles;
    bool nan_equal = false;          ///< A NaN equals a NaN; otherwise it equals nothing.
    bool buffers_by_content = false; ///< Shared buffers compare by their elements; otherwise by identity.

    constexpr bool same(double a, double b) const { return a == b || (nan_equal && a != a && b != b); }
};

} // namespace korvel::records
