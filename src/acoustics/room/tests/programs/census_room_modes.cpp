// Counts the modes that the room analysis finds in rectangular rooms against the rooms' own modes in closed form, for
// a person to judge a change of the finder: "census_room_modes CASES [SEED]" draws CASES rooms (sides 3-12 m, height
// 2.4-5 m, absorption 0.05-0.6 on every wall, 44.1, 48 or 96 kHz, no noise or a floor 50 or 70 dB under the direct
// sound, one position or three) and prints a line a room:
//   "room N: LxWxH m a=ABS fs=RATE floor=DB positions=P schroeder=HZ eyring=S"
//   "  right F T60 (closed form F T60 nx ny nz)" for each mode found near one of the room's,
//   "  spurious F T60" for each found near none,
//   "  missed F T60 nx ny nz below|above" for each clear mode not found,
// then the totals, and the right modes' T60 against their closed form's. A clear mode rings at least 1.25 times as long
// as the diffuse field (Eyring), source and receiver are both far from its nodes (at one position at least), and no
// other mode lies within its bandwidth. Also "census_room_modes noise CASES SEED": diffuse decays without a mode, each
// mode found in them printed, and "census_room_modes room L W H REFLECTION SX SY SZ RX RY RZ RATE FLOOR_DB" for one
// room. And "census_room_modes rates CASES SEED": the drawn rooms without their noise at 44.1, 48, 88.2 and 96 kHz,
// their images written at each rate and once at 192 kHz resampled to each, and each room whose lists of modes differ
// between the rates.

#include "acoustics/room/room_modes.h"
#include "acoustics/room/tests/support/shoebox_room.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/resampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <thread>

using namespace korvel;
using namespace korvel::acoustics;
using fixtures::Shoebox;
using fixtures::sound_speed_m_s;

namespace {

struct ClosedFormMode {
    double freq_hz;
    double t60_s;
    double coupling; ///< The product of the mode's shape at the source and at the receiver.
    std::array<int, 3> order;
};

/// The room's modes under 300 Hz: f = c/2 sqrt(sum (n/L)^2), and their decay from how often a wave along the mode's
/// direction meets each pair of walls, c cos(theta_a) / L_a times a second, each meeting taking ln(1/r) off.
std::vector<ClosedFormMode> closed_form_modes(const Shoebox& room) {
    std::vector<ClosedFormMode> modes;
    const auto& size = room.size_m;
    for (int nx = 0; nx < 40; ++nx)
        for (int ny = 0; ny < 40; ++ny)
            for (int nz = 0; nz < 20; ++nz) {
                if (nx + ny + nz == 0)
                    continue;
                const std::array<int, 3> n{nx, ny, nz};
                const double f = sound_speed_m_s / 2.0 * std::hypot(nx / size[0], ny / size[1], nz / size[2]);
                if (f > 300.0)
                    continue;
                double rate = 0.0, coupling = 1.0;
                for (std::size_t a = 0; a < 3; ++a) {
                    const double cosine = n[a] * sound_speed_m_s / (2.0 * size[a] * f);
                    rate += sound_speed_m_s * cosine / size[a];
                    coupling *= std::cos(n[a] * std::numbers::pi * room.source_m[a] / size[a]) *
                                std::cos(n[a] * std::numbers::pi * room.receiver_m[a] / size[a]);
                }
                modes.push_back({f, 3.0 * std::numbers::ln10 / (rate * -std::log(room.reflection)), coupling, n});
            }
    std::ranges::sort(modes, {}, &ClosedFormMode::freq_hz);
    return modes;
}

struct Case {
    std::vector<Shoebox> positions;
    std::uint32_t rate;
    double floor_db; ///< Under the direct sound's peak; 0 for none.
};

Case draw_case(std::mt19937& random) {
    std::uniform_real_distribution<double> side(3.0, 12.0), height(2.4, 5.0), absorption(0.05, 0.6), unit(0.0, 1.0);
    Shoebox room{{side(random), side(random), height(random)}, {}, {}, 0.0};
    room.reflection = std::sqrt(1.0 - absorption(random));
    const auto point = [&] {
        std::array<double, 3> at{};
        for (std::size_t a = 0; a < 3; ++a)
            at[a] = 0.4 + unit(random) * (room.size_m[a] - 0.8);
        return at;
    };
    room.source_m = point();
    room.receiver_m = point();
    constexpr std::array<std::uint32_t, 3> rates{44100, 48000, 96000};
    constexpr std::array<double, 3> floors{0.0, -70.0, -50.0};
    Case out{{room}, rates[random() % 3], floors[random() % 3]};
    if (random() % 4 == 0)
        for (int p = 0; p < 2; ++p)
            out.positions.push_back(Shoebox{room.size_m, room.source_m, point(), room.reflection});
    return out;
}

std::vector<RoomMode> found_modes(const Case& c, unsigned seed) {
    std::vector<LowBand> bands;
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    for (const Shoebox& position : c.positions) {
        std::vector<double> ir = fixtures::image_source_response(position, 1.1, c.rate);
        const double peak = std::ranges::max(ir);
        if (c.floor_db < 0.0)
            for (double& x : ir)
                x += peak * std::pow(10.0, c.floor_db / 20.0) * gauss(random);
        const std::size_t onset = dsp::direct_sound_onset(ir, c.rate);
        bands.push_back(low_band(ir, onset, c.rate));
    }
    return fit_room_modes(bands);
}

struct Tally {
    int rooms = 0, found = 0, right = 0, spurious = 0, clear_below = 0, missed_below = 0, clear_above = 0,
        missed_above = 0;
    /// The right modes' found T60 over their closed form's: the sum, and how many read under 0.8 of it.
    double t60_ratio_sum = 0.0;
    int t60_short = 0;
};

constexpr std::array<std::uint32_t, 4> compared_rates{44100, 48000, 88200, 96000};

/// The modes of a drawn room without its noise at each compared rate: its images written at each rate or, apart, once
/// at 192 kHz and resampled to each.
std::array<std::vector<RoomMode>, compared_rates.size()> modes_at_rates(const Case& c, bool resampled) {
    constexpr std::uint32_t written_rate = 192000;
    std::array<std::vector<RoomMode>, compared_rates.size()> found;
    for (std::size_t r = 0; r < compared_rates.size(); ++r) {
        const std::uint32_t fs = compared_rates[r];
        std::vector<LowBand> bands;
        for (const Shoebox& position : c.positions) {
            const std::vector<double> ir =
                resampled ? dsp::resample_signal(fixtures::image_source_response(position, 1.1, written_rate),
                                                 written_rate, fs)
                          : fixtures::image_source_response(position, 1.1, fs);
            bands.push_back(low_band(ir, dsp::direct_sound_onset(ir, fs), fs));
        }
        found[r] = fit_room_modes(bands);
    }
    return found;
}

/// Whether each mode found at one rate is found at every other, within half its bandwidth (1 % above 70 Hz).
bool lists_agree(std::span<const std::vector<RoomMode>> found) {
    return std::ranges::all_of(found, [&](const std::vector<RoomMode>& one) {
        return std::ranges::all_of(one, [&](const RoomMode& mode) {
            return std::ranges::all_of(found, [&](const std::vector<RoomMode>& other) {
                return std::ranges::any_of(other, [&](const RoomMode& there) {
                    return std::abs(there.freq_hz - mode.freq_hz) <=
                           std::max(0.5 * 2.2 / mode.t60_s, 0.01 * mode.freq_hz);
                });
            });
        });
    });
}

std::string rates_line(std::size_t index, const Case& c, bool resampled, std::span<const std::vector<RoomMode>> found) {
    const Shoebox& room = c.positions.front();
    char line[256];
    std::snprintf(line, sizeof line, "room %zu (%s): %.2fx%.2fx%.2f m a=%.3f positions=%zu\n", index,
                  resampled ? "resampled" : "written", room.size_m[0], room.size_m[1], room.size_m[2],
                  1.0 - room.reflection * room.reflection, c.positions.size());
    std::string out = line;
    for (const Shoebox& position : c.positions) {
        std::snprintf(line, sizeof line, "  source %.4f %.4f %.4f receiver %.4f %.4f %.4f\n", position.source_m[0],
                      position.source_m[1], position.source_m[2], position.receiver_m[0], position.receiver_m[1],
                      position.receiver_m[2]);
        out += line;
    }
    for (std::size_t r = 0; r < found.size(); ++r) {
        out += "  " + std::to_string(compared_rates[r]) + ":";
        for (const RoomMode& mode : found[r]) {
            std::snprintf(line, sizeof line, " %.2f %.3f", mode.freq_hz, mode.t60_s);
            out += line;
        }
        out += "\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: census_room_modes CASES [SEED]\n");
        return 2;
    }
    std::vector<Case> drawn;
    unsigned seed = 1U;
    if (std::string(argv[1]) == "noise" && argc == 4) {
        // Diffuse decays without a mode: "noise CASES SEED" prints how many modes are found in each.
        const int cases = std::stoi(argv[2]);
        seed = static_cast<unsigned>(std::stoul(argv[3]));
        std::atomic<int> next = 0, total = 0;
        const auto work = [&] {
            for (int i = next++; i < cases; i = next++) {
                std::mt19937 random(seed * 1000003U + static_cast<unsigned>(i));
                std::uniform_real_distribution<double> t60(0.15, 3.0), unit(0.0, 1.0);
                std::normal_distribution<double> gauss;
                constexpr std::array<std::uint32_t, 3> rates{44100, 48000, 96000};
                const std::uint32_t fs = rates[random() % 3];
                const double t = t60(random);
                const double floor = std::pow(10.0, -(40.0 + 50.0 * unit(random)) / 20.0);
                const double at_zero = unit(random) < 0.5 ? 0.0 : std::pow(10.0, 2.0 * unit(random)) * 1e-2;
                std::vector<LowBand> bands;
                const std::size_t positions = random() % 4 == 0 ? 3 : 1;
                for (std::size_t p = 0; p < positions; ++p) {
                    std::vector<double> ir(static_cast<std::size_t>(1.5 * fs));
                    ir[0] = 1.0;
                    for (std::size_t k = 1; k < ir.size(); ++k) {
                        const double envelope = std::exp(-3.0 * std::numbers::ln10 * static_cast<double>(k) / fs / t);
                        ir[k] = 0.05 * envelope * (gauss(random) + at_zero) + floor * gauss(random);
                    }
                    bands.push_back(low_band(ir, 0, fs));
                }
                const std::vector<RoomMode> found = fit_room_modes(bands);
                total += static_cast<int>(found.size());
                for (const RoomMode& mode : found)
                    std::printf("decay %d (T60 %.2f, fs %u, %zu positions): mode %.2f %.3f\n", i, t, fs, positions,
                                mode.freq_hz, mode.t60_s);
            }
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back(work);
        for (std::thread& worker : workers)
            worker.join();
        std::printf("decays %d modes %d\n", cases, total.load());
        return 0;
    }
    if (std::string(argv[1]) == "rates" && argc == 4) {
        // The same rooms at four rates: "rates CASES SEED" prints each room whose lists differ, and the totals.
        const int cases = std::stoi(argv[2]);
        std::mt19937 random(static_cast<unsigned>(std::stoul(argv[3])));
        for (int i = 0; i < cases; ++i)
            drawn.push_back(draw_case(random));
        std::vector<std::string> lines(drawn.size());
        std::vector<std::array<int, 2>> differing(drawn.size()), at_48k(drawn.size());
        std::atomic<std::size_t> next = 0;
        const auto work = [&] {
            for (std::size_t i = next++; i < drawn.size(); i = next++)
                for (const bool resampled : {false, true}) {
                    const std::array found = modes_at_rates(drawn[i], resampled);
                    at_48k[i][resampled] = static_cast<int>(found[1].size());
                    if (lists_agree(found))
                        continue;
                    differing[i][resampled] = 1;
                    lines[i] += rates_line(i, drawn[i], resampled, found);
                }
        };
        std::vector<std::thread> workers;
        for (int t = 0; t < 3; ++t)
            workers.emplace_back(work);
        for (std::thread& worker : workers)
            worker.join();
        std::array<int, 2> total{}, modes{};
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            std::fputs(lines[i].c_str(), stdout);
            for (const int k : {0, 1}) {
                total[k] += differing[i][k];
                modes[k] += at_48k[i][k];
            }
        }
        std::printf("rooms %zu: lists differ between rates in %d written at each rate (%d modes at 48 kHz), %d written "
                    "once and resampled (%d modes)\n",
                    drawn.size(), total[0], modes[0], total[1], modes[1]);
        return 0;
    }
    if (std::string(argv[1]) == "room" && argc == 14) {
        // One room given: "room L W H REFLECTION SX SY SZ RX RY RZ RATE FLOOR_DB".
        std::array<double, 12> v{};
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k] = std::stod(argv[k + 2]);
        drawn.push_back({{Shoebox{{v[0], v[1], v[2]}, {v[4], v[5], v[6]}, {v[7], v[8], v[9]}, v[3]}},
                         static_cast<std::uint32_t>(v[10]),
                         v[11]});
    } else {
        const int cases = std::stoi(argv[1]);
        seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 1U;
        std::mt19937 random(seed);
        for (int i = 0; i < cases; ++i)
            drawn.push_back(draw_case(random));
    }

    std::vector<std::string> lines(drawn.size());
    std::vector<Tally> tallies(drawn.size());
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i = next++; i < drawn.size(); i = next++) {
            const Case& c = drawn[i];
            const Shoebox& room = c.positions.front();
            // Each mode as strongly coupled as at the position where it is strongest.
            std::vector<ClosedFormMode> modes = closed_form_modes(room);
            for (const Shoebox& position : c.positions) {
                const std::vector<ClosedFormMode> there = closed_form_modes(position);
                for (std::size_t m = 0; m < modes.size(); ++m)
                    if (std::abs(there[m].coupling) > std::abs(modes[m].coupling))
                        modes[m].coupling = there[m].coupling;
            }
            const double eyring = fixtures::eyring_t60_s(room);
            const double volume = room.size_m[0] * room.size_m[1] * room.size_m[2];
            const double schroeder = 2000.0 * std::sqrt(eyring / volume);
            const std::vector<RoomMode> found = found_modes(c, seed + static_cast<unsigned>(i));
            Tally& tally = tallies[i];
            std::string& out = lines[i];
            char line[256];
            std::snprintf(line, sizeof line,
                          "room %zu: %.2fx%.2fx%.2f m a=%.3f fs=%u floor=%g positions=%zu schroeder=%.1f eyring=%.3f\n",
                          i, room.size_m[0], room.size_m[1], room.size_m[2], 1.0 - room.reflection * room.reflection,
                          c.rate, c.floor_db, c.positions.size(), schroeder, eyring);
            out += line;
            for (const Shoebox& position : c.positions) {
                std::snprintf(line, sizeof line, "  source %.2f %.2f %.2f receiver %.2f %.2f %.2f reflection %.4f\n",
                              position.source_m[0], position.source_m[1], position.source_m[2], position.receiver_m[0],
                              position.receiver_m[1], position.receiver_m[2], position.reflection);
                out += line;
            }
            tally.rooms = 1;
            for (const RoomMode& mode : found) {
                ++tally.found;
                const double tolerance = std::max(0.5 * 2.2 / mode.t60_s, 0.01 * mode.freq_hz);
                const ClosedFormMode* nearest = nullptr;
                for (const ClosedFormMode& m : modes)
                    if (std::abs(m.coupling) >= 0.05 && std::abs(m.freq_hz - mode.freq_hz) <= tolerance &&
                        (!nearest || std::abs(m.freq_hz - mode.freq_hz) < std::abs(nearest->freq_hz - mode.freq_hz)))
                        nearest = &m;
                if (nearest) {
                    ++tally.right;
                    const double ratio = mode.t60_s / nearest->t60_s;
                    tally.t60_ratio_sum += ratio;
                    tally.t60_short += ratio < 0.8 ? 1 : 0;
                    std::snprintf(line, sizeof line, "  right %.2f %.3f (closed form %.2f %.3f %d %d %d)\n",
                                  mode.freq_hz, mode.t60_s, nearest->freq_hz, nearest->t60_s, nearest->order[0],
                                  nearest->order[1], nearest->order[2]);
                } else {
                    ++tally.spurious;
                    std::snprintf(line, sizeof line, "  spurious %.2f %.3f\n", mode.freq_hz, mode.t60_s);
                }
                out += line;
            }
            for (const ClosedFormMode& m : modes) {
                if (m.freq_hz < 15.0 || m.freq_hz > 250.0 || m.t60_s < 1.25 * eyring || std::abs(m.coupling) < 0.5)
                    continue;
                const double bandwidth = 2.2 / m.t60_s;
                const bool alone = std::ranges::none_of(modes, [&](const ClosedFormMode& other) {
                    return &other != &m && std::abs(other.coupling) >= 0.2 &&
                           std::abs(other.freq_hz - m.freq_hz) < std::max(bandwidth, 2.2 / other.t60_s);
                });
                if (!alone)
                    continue;
                const bool below = m.freq_hz < schroeder;
                ++(below ? tally.clear_below : tally.clear_above);
                const bool seen = std::ranges::any_of(found, [&](const RoomMode& mode) {
                    return std::abs(mode.freq_hz - m.freq_hz) <= std::max(0.5 * bandwidth, 0.01 * m.freq_hz);
                });
                if (!seen) {
                    ++(below ? tally.missed_below : tally.missed_above);
                    std::snprintf(line, sizeof line, "  missed %.2f %.3f %d %d %d %s\n", m.freq_hz, m.t60_s, m.order[0],
                                  m.order[1], m.order[2], below ? "below" : "above");
                    out += line;
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();

    Tally total;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        std::fputs(lines[i].c_str(), stdout);
        const Tally& t = tallies[i];
        total.rooms += t.rooms;
        total.found += t.found;
        total.right += t.right;
        total.spurious += t.spurious;
        total.clear_below += t.clear_below;
        total.missed_below += t.missed_below;
        total.clear_above += t.clear_above;
        total.missed_above += t.missed_above;
        total.t60_ratio_sum += t.t60_ratio_sum;
        total.t60_short += t.t60_short;
    }
    std::printf("rooms %d found %d right %d spurious %d; clear modes below the Schroeder frequency %d missed %d, above "
                "%d missed %d\n",
                total.rooms, total.found, total.right, total.spurious, total.clear_below, total.missed_below,
                total.clear_above, total.missed_above);
    if (total.right > 0)
        std::printf("T60 of the right modes over their closed form's: mean %.3f, %d of %d under 0.8\n",
                    total.t60_ratio_sum / total.right, total.t60_short, total.right);
    return 0;
}
