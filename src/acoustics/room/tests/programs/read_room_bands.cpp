// Reads the decay times and clarity of room responses, for a person or a test to compare with another reading:
// "read_room_bands RATE FILE..." takes each FILE as a position's samples (little-endian doubles) and prints, for each
// band of each position, a line "position band_hz margin_db ending" (ending: cut where the response ends in the band's
// decay, else noise) then, for EDT, T20 and T30, "status time_s" (status: valid,
// lengthened, range, ends, meets, guessed, unread, outside, nothing, empty), then the clarity "c50_db c80_db d50 ts_s"
// ("-" for each figure it lacks), then the reasons the decay times lack a figure, and the clarity's where the noise
// withholds it, in English and in French, after a tab each, and last, after a tab, "rounding" where the band's noise is
// the rounding of the file's samples.

#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_texts.h"
#include "acoustics/room/tests/support/raw_samples.h"

#include <cstdio>
#include <string>

using namespace korvel;
using namespace korvel::acoustics;

namespace {

const char* status_word(DecayStatus status) {
    switch (status) {
    case DecayStatus::Valid: return "valid";
    case DecayStatus::Lengthened: return "lengthened";
    case DecayStatus::TooLittleRange: return "range";
    case DecayStatus::OutsideBand: return "outside";
    case DecayStatus::CutTooSoon: return "guessed";
    case DecayStatus::NothingFollows: return "nothing";
    case DecayStatus::EmptyBand: return "empty";
    case DecayStatus::LateSlopeUnknown: return "unread";
    case DecayStatus::MeetsNoise: return "meets";
    case DecayStatus::ResponseEnds: break;
    }
    return "ends";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: read_room_bands RATE FILE...\n");
        return 2;
    }
    const auto rate = static_cast<std::uint32_t>(std::stoul(argv[1]));
    std::vector<RoomPosition> positions;
    for (int i = 2; i < argc; ++i) {
        std::optional<Samples> samples = fixtures::read_raw_samples(argv[i]);
        if (!samples || samples->empty()) {
            std::fprintf(stderr, "%s: no samples\n", argv[i]);
            return 1;
        }
        positions.push_back({std::to_string(i - 1), std::move(*samples), static_cast<std::size_t>(i - 2), rate});
    }
    const RoomAnalysis analysis = compute_room_analysis(positions);
    for (const PositionAnalysis& position : analysis.positions)
        for (const BandResult& band : position.bands) {
            std::printf("%s %g %.3f %s", position.name.c_str(), band.centre_hz, band.margin_db,
                        band.ends_in_decay ? "cut" : "noise");
            for (const DecayTime& time : band.decay)
                std::printf(" %s %.5f", status_word(time.status), time.time_s);
            const auto figure = [](std::optional<double> value) {
                return value ? std::to_string(*value) : std::string("-");
            };
            const std::optional<Clarity>& clarity = band.clarity;
            std::printf(" %s %s %s %s", figure(clarity ? std::optional(clarity->c50_db) : std::nullopt).c_str(),
                        figure(clarity ? clarity->c80_db : std::nullopt).c_str(),
                        figure(clarity ? std::optional(clarity->d50) : std::nullopt).c_str(),
                        figure(clarity ? clarity->ts_s : std::nullopt).c_str());
            for (const DecayTime& time : band.decay) {
                const Phrase reason = decay_time_reason(time);
                std::printf("\t%s\t%s", std::string(reason.en).c_str(), std::string(reason.fr).c_str());
            }
            const Phrase withheld = band.clarity_needed_db > 0.0 ? clarity_noise_reason(band) : Phrase{};
            std::printf("\t%s\t%s", std::string(withheld.en).c_str(), std::string(withheld.fr).c_str());
            std::printf("\t%s\n", band.noise_is_rounding ? "rounding" : "");
        }
}
