#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The loudspeaker as sound sources for a room simulation outside this program: its ways with their radiating elements
// and their filters, the enclosures they sit in and the global filters, as complex values on one low-frequency grid.
// Every project file carries it, made afresh at each write; nothing here reads it back.

namespace korvel::project {

/// A point or a direction, in metres, in the speaker geometry's frame.
using SourcePoint = std::array<double, 3>;

/// A complex value: its real and imaginary parts.
using SourcePair = std::array<double, 2>;

struct SourceEnclosure {
    std::uint32_t id = 0;
    std::string name;
    SourcePoint size{}; ///< A box's width, height and depth; a sphere's diameter three times; a hexahedron's extents.
    bool sphere = false;
    SourcePoint centre{};
    double yaw_deg = 0.0; ///< Counter-clockwise seen from above, as the enclosure's placement says.

    bool operator==(const SourceEnclosure&) const = default;
};

/// A cone, vent or passive radiator of a way.
struct SourceElement {
    std::string kind; ///< "driver", "vent" or "passive_radiator".
    std::string label;
    std::optional<std::string> face; ///< "front", "back", "left", "right", "top" or "bottom"; none on a sphere.
    double u = 0.0;                  ///< Where it sits on its face, metres from the face's centre; 0 on a sphere.
    double v = 0.0;
    SourcePoint position{};
    SourcePoint normal{};
    double area = 0.0;                   ///< Square metres.
    std::optional<SourcePair> rectangle; ///< A slot's width and height, metres; none when round.
    std::vector<SourcePair> flow;        ///< Its near-field capture as the flow it reads, per grid frequency.
    bool separated = false;              ///< Its capture had the other elements' sound taken out.

    bool operator==(const SourceElement&) const = default;
};

/// One driver of the loudspeaker.
struct SourceWay {
    std::uint64_t uid = 0;
    std::string name;
    bool enabled = true;
    std::optional<std::uint32_t> enclosure;
    std::vector<SourcePair> chain; ///< Its filters, gain, polarity and delays, per grid frequency.
    std::vector<SourceElement> elements;
    bool calibrated = false; ///< Its flows are in pascals; not written, it decides `RoomSources::calibrated`.

    bool operator==(const SourceWay&) const = default;
};

struct RoomSources {
    std::uint32_t version = 1;
    std::vector<double> frequencies;
    bool calibrated = false;
    std::vector<SourceEnclosure> enclosures;
    std::vector<SourcePair> global; ///< The global filters, per grid frequency.
    std::vector<SourceWay> ways;

    bool operator==(const RoomSources&) const = default;
};

} // namespace korvel::project
