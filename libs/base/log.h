#pragma once

#include "base/format.h"

// Log lines start with a bracketed tag that names their origin: log::info("[AudioManager::refresh_devices] ...").
// Until `init_logging` (base/log_setup.h) has run, nothing is written anywhere.

namespace korvel::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

/// A part of the program whose lines the filter can choose apart from the rest.
struct Target {
    std::string_view name;

    /// Whether a line of this level would be written.
    bool enabled(Level level) const;

    /// Writes a finished line.
    void write(Level level, std::string_view line) const;

    /// Writes the filled-in pattern, if the level is enabled.
    template <class... Arguments>
    void operator()(Level level, Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) const {
        if (enabled(level))
            write(level, sformat(pattern, arguments...));
    }
};

/// Writes lines of one level, under the program's own target or under one that is given first.
struct Writer {
    Level level;

    template <class... Arguments>
    void operator()(Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) const {
        Target{"korvel"}(level, pattern, arguments...);
    }

    template <class... Arguments>
    void operator()(const Target& target, Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) const {
        target(level, pattern, arguments...);
    }
};

inline constexpr Writer trace{Level::Trace};
inline constexpr Writer debug{Level::Debug};
inline constexpr Writer info{Level::Info};
inline constexpr Writer warn{Level::Warn};
inline constexpr Writer error{Level::Error};

} // namespace korvel::log
