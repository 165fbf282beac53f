#pragma once

#include "base/language.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::devices {

/// A two-way stream of bytes to a controller: a serial port or a TCP connection.
class ByteLink {
public:
    virtual ~ByteLink() = default;

    /// Writes all the bytes, or says why it could not.
    virtual Status write(std::string_view bytes) = 0;

    /// What arrives within the time-out: possibly nothing. A failure means that the link is lost.
    virtual Result<std::string> read(std::chrono::milliseconds timeout) = 0;
};

/// Why the user may not open a serial port, and how to be let in.
Phrase serial_port_refused(std::string_view path);

/// Opens a serial port at a baud rate, 8 data bits, no parity, one stop bit, no flow control. A port that the user may
/// not open says how to be let in.
PhraseResult<std::unique_ptr<ByteLink>> open_serial_port(const std::string& path, std::uint32_t baud);

/// Connects to a TCP server, giving up after the time-out for each of its addresses, or at once when the stop is asked,
/// even while its name is being looked up.
PhraseResult<std::unique_ptr<ByteLink>> open_tcp_connection(const std::string& host, std::uint16_t port,
                                                            std::chrono::milliseconds timeout, std::stop_token stop);

/// Splits what a link brings into lines, whatever ends them ("\r\n", "\n" or "\r"). Empty lines are dropped.
class LineReader {
public:
    /// Adds the bytes that came; returns the lines that they complete.
    std::vector<std::string> add(std::string_view bytes);

private:
    std::string partial_;
};

} // namespace korvel::devices
