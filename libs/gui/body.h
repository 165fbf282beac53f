#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "gui/id.h"

namespace korvel::gui {

/// The contents of a container: a borrowed callable that is run before the container's call returns.
template <class... Args>
class BodyOf {
public:
    template <std::invocable<Args...> F>
    requires(!std::same_as<std::remove_cvref_t<F>, BodyOf>) BodyOf(F&& callable)
        : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* erased, Args... args) { (*static_cast<std::remove_reference_t<F>*>(erased))(args...); }) {}

    void operator()(Args... args) const { call_(callable_, args...); }

    /// Tells one lambda of the source from another, so that a container keeps its id when its siblings come and go.
    Id site() const { return Id().at(reinterpret_cast<std::uintptr_t>(call_)); }

private:
    void* callable_;
    void (*call_)(void*, Args...);
};

using Body = BodyOf<>;

} // namespace korvel::gui
