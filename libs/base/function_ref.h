#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvel::inline base {

template <class Signature>
class FunctionRef;

/// A borrowed callable, for parameters: it allocates nothing and must not outlive what it was made from.
template <class R, class... Arguments>
class FunctionRef<R(Arguments...)> {
public:
    template <class F, std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                            std::is_invocable_r_v<R, F&, Arguments...>,
                                        int> = 0>
    FunctionRef(F&& callable)
        : callable_((void*)std::addressof(callable)), call_([](void* target, Arguments... arguments) {
              return static_cast<R>((*(std::remove_reference_t<F>*)target)(std::forward<Arguments>(arguments)...));
          }) {}

    R operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    void* callable_;
    R (*call_)(void*, Arguments...);
};

} // namespace korvel::inline base
