#pragma once

namespace korvel::inline base {

/// One visitor made of a lambda for each alternative of a variant.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

} // namespace korvel::inline base
