#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace korvel::acoustics::fixtures {

inline constexpr double sound_speed_m_s = 343.0;

/// A rectangular room whose walls all reflect alike at every frequency, a source and a receiver in it.
struct Shoebox {
    std::array<double, 3> size_m;
    std::array<double, 3> source_m;
    std::array<double, 3> receiver_m;
    double reflection; ///< Of every wall, the same at all frequencies.
};

/// The room's response by its image sources (Allen and Berkley), each at its nearest sample, for `length_s`. Each
/// arrival has the direct sound's sign, so that the response holds a decay at 0 Hz besides its modes.
std::vector<double> image_source_response(const Shoebox& room, double length_s, std::uint32_t rate);

/// Eyring's reverberation time of the room: what its diffuse field decays with.
double eyring_t60_s(const Shoebox& room);

} // namespace korvel::acoustics::fixtures
