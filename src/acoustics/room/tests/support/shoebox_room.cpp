#include "acoustics/room/tests/support/shoebox_room.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

namespace korvel::acoustics::fixtures {

std::vector<double> image_source_response(const Shoebox& room, double length_s, std::uint32_t rate) {
    std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
    const double reach_m = sound_speed_m_s * length_s;
    // Along each axis, the images' offsets from the receiver and how many walls each one met.
    std::array<std::vector<std::pair<double, int>>, 3> axes;
    for (std::size_t a = 0; a < 3; ++a) {
        const double size = room.size_m[a];
        const int most = static_cast<int>(std::ceil(reach_m / (2.0 * size))) + 1;
        for (int n = -most; n <= most; ++n)
            for (const int mirrored : {0, 1})
                axes[a].emplace_back((mirrored ? -room.source_m[a] : room.source_m[a]) + 2.0 * n * size -
                                         room.receiver_m[a],
                                     std::abs(n - mirrored) + std::abs(n));
    }
    for (const auto& [x, wx] : axes[0])
        for (const auto& [y, wy] : axes[1])
            for (const auto& [z, wz] : axes[2]) {
                const double distance = std::sqrt(x * x + y * y + z * z);
                const auto sample = static_cast<std::size_t>(std::lround(distance / sound_speed_m_s * rate));
                if (distance < reach_m && sample < ir.size())
                    ir[sample] += std::pow(room.reflection, wx + wy + wz) / distance;
            }
    return ir;
}

double eyring_t60_s(const Shoebox& room) {
    const auto [x, y, z] = room.size_m;
    const double surface = 2.0 * (x * y + y * z + x * z);
    return 6.0 * std::numbers::ln10 * 4.0 * x * y * z /
           (sound_speed_m_s * surface * -std::log(room.reflection * room.reflection));
}

} // namespace korvel::acoustics::fixtures
