// Reads the copies of the direct sound that room responses hold, for a person or a test to compare with what they
// were made of: "read_room_copies RATE FILE..." takes each FILE as a position's samples (little-endian doubles), each
// analysed as a room of its own, and prints for each position one line "position delay_ms level" for each reflection
// that its table lists, strongest first, then "position zone delay_ms level_db" for its first reflection within 20 dB
// in 20 ms, or "position zone none".

#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"
#include "acoustics/room/tests/support/raw_samples.h"

#include <cstdio>
#include <string>

using namespace korvel;
using namespace korvel::acoustics;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: read_room_copies RATE FILE...\n");
        return 2;
    }
    const auto rate = static_cast<std::uint32_t>(std::stoul(argv[1]));
    for (int i = 2; i < argc; ++i) {
        std::optional<Samples> samples = fixtures::read_raw_samples(argv[i]);
        if (!samples || samples->empty()) {
            std::fprintf(stderr, "%s: no samples\n", argv[i]);
            return 1;
        }
        const std::vector<RoomPosition> positions{{std::to_string(i - 1), std::move(*samples), 0, rate}};
        const RoomAnalysis analysis = compute_room_analysis(positions);
        const PositionAnalysis& position = analysis.positions.front();
        for (const ReflectedCopy& copy : reflection_table(analysis))
            std::printf("%d %.4f %.4f\n", i - 1, 1000.0 * copy.delay_s, copy.level);
        if (position.first_reflection)
            std::printf("%d zone %.4f %.4f\n", i - 1, 1000.0 * position.first_reflection->delay_s,
                        position.first_reflection->level_db);
        else
            std::printf("%d zone none\n", i - 1);
    }
}
