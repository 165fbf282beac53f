#pragma once

#include "base/descriptor.h"

#include <chrono>
#include <string>

namespace korvel::devices::testing {

/// The controller's end of a pseudo-terminal, whose other end a program opens as its serial port.
class PseudoTerminal {
public:
    PseudoTerminal();

    /// What a program opens.
    const std::string& path() const { return path_; }

    /// Whether a program holds the port open.
    bool opened() const;

    /// What came within the time-out; empty also while nobody holds the port.
    std::string read(std::chrono::milliseconds timeout) const;

    void write(std::string_view bytes) const;

    /// Closes the controller's end, as a cable pulled out: the program's reads fail from then on. Call it from the
    /// thread that reads and writes.
    void hang_up() { master_ = Descriptor(); }

private:
    Descriptor master_;
    std::string path_;
};

} // namespace korvel::devices::testing
