#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvel::view {

/// Names a widget, a window or a remembered value from one frame to the next. Never made from a translated text.
class Id {
public:
    constexpr Id() = default;
    constexpr Id(std::string_view name) : value_(0xcbf29ce484222325) {
        for (const char c : name)
            value_ = (value_ ^ std::uint8_t(c)) * 0x100000001b3; // FNV-1a
    }
    constexpr Id(const char* name) : Id(std::string_view(name)) {}
    Id(const std::string& name) : Id(std::string_view(name)) {}

    /// The id of this one's `index`-th part, such as one row of a list.
    constexpr Id at(std::uint64_t index) const {
        std::uint64_t mixed = value_ * 0x9e3779b97f4a7c15 + index + 1; // SplitMix64's finaliser follows
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111eb;
        Id id;
        id.value_ = mixed ^ (mixed >> 31);
        return id;
    }
    /// The id of a named part of this one.
    constexpr Id with(Id part) const { return at(part.value_); }

    constexpr std::uint64_t value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    constexpr bool operator==(const Id&) const = default;

private:
    std::uint64_t value_ = 0;
};

} // namespace korvel::view

template <>
struct std::hash<korvel::view::Id> {
    std::size_t operator()(korvel::view::Id id) const noexcept { return id.value(); }
};
