#pragma once

#include "base/hash.h"
#include "base/samples.h"

#include <any>
#include <unordered_map>

namespace korvel::ui {

/// Keeps what the graphs derive from curves for as long as every frame asks for it.
class DisplayCache {
public:
    /// The result of `compute()`, which is called only if the last frame did not ask for the same `purpose` and
    /// `inputs`. The inputs are numbers and shared buffers; a buffer counts by its identity.
    template <class Compute, class... Inputs>
    auto get(std::string_view purpose, Compute&& compute, const Inputs&... inputs) {
        using Value = decltype(compute());
        SipHasher key;
        key.write(purpose);
        (add(key, inputs), ...);
        Entry& entry = entries_[key.finish()];
        entry.used = true;
        if (!entry.value.has_value())
            entry.value = compute();
        return std::any_cast<const Value&>(entry.value);
    }

    /// Drops what was not asked for since the last call.
    void end_frame() {
        std::erase_if(entries_, [](const auto& keyed) { return !keyed.second.used; });
        for (auto& [key, entry] : entries_)
            entry.used = false;
    }

private:
    struct Entry {
        std::any value;
        bool used = false;
    };

    static void add(SipHasher& key, double number) { key.write_f64(number); }
    template <class T>
    static void add(SipHasher& key, const Shared<T>& buffer) {
        key.write_u64(buffer.serial());
    }

    std::unordered_map<std::uint64_t, Entry> entries_;
};

} // namespace korvel::ui
