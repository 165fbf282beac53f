#include "acoustics/room/room_findings.h"

#include "acoustics/room/modal_filters.h"
#include "acoustics/room/reflections.h"
#include "base/format.h"
#include "base/language.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::acoustics {
namespace {

using dsp::speed_of_sound_m_per_s;

/// A mode this close to an axial frequency, relatively, is taken for it.
constexpr double axial_match = 0.03;
constexpr double deepest_worth_naming_db = 3.0;
constexpr double strong_reflection = 0.3;
constexpr std::size_t highest_axial_order = 8;
/// Weaker modes are listed, but not named: as the Auto EQ, a finding leaves them alone.
constexpr double weakest_named_mode_db = -20.0;

double mean_level_between(const dsp::Curve& curve, double low_hz, double high_hz) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const dsp::CurvePoint& point : curve) {
        if (point.freq_hz >= low_hz && point.freq_hz <= high_hz) {
            sum += point.value;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

std::optional<double> level_at(const dsp::Curve& curve, double freq_hz) {
    if (curve.empty() || freq_hz < curve.front().freq_hz || freq_hz > curve.back().freq_hz)
        return std::nullopt;
    const auto above = std::ranges::lower_bound(curve, freq_hz, {}, &dsp::CurvePoint::freq_hz);
    if (above == curve.begin())
        return above->value;
    const auto below = above - 1;
    const double x = std::log(freq_hz / below->freq_hz) / std::log(above->freq_hz / below->freq_hz);
    return below->value + x * (above->value - below->value);
}

/// How far a position's level falls at a frequency under the mean of the octave around it; 0 for a rise.
std::optional<double> dip_depth_db(const dsp::Curve& curve, double freq_hz) {
    const std::optional<double> level = level_at(curve, freq_hz);
    if (!level)
        return std::nullopt;
    return std::max(0.0,
                    mean_level_between(curve, freq_hz / std::numbers::sqrt2, freq_hz * std::numbers::sqrt2) - *level);
}

std::string axis_name(std::size_t axis) {
    switch (axis) {
    case 0: return tr("length", "longueur");
    case 1: return tr("width", "largeur");
    default: return tr("height", "hauteur");
    }
}

struct AxialMatch {
    std::size_t axis = 0;
    std::size_t order = 0;
    double freq_hz = 0.0;
};

std::optional<AxialMatch> axial_match_of(const RoomMode& mode, const project::Triple& dimensions) {
    std::optional<AxialMatch> best;
    double closest = axial_match;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!(dimensions[axis] > 0.0))
            continue;
        for (std::size_t order = 1; order <= highest_axial_order; ++order) {
            const double freq = static_cast<double>(order) * speed_of_sound_m_per_s / (2.0 * dimensions[axis]);
            const double distance = std::abs(mode.freq_hz / freq - 1.0);
            if (distance < closest) {
                closest = distance;
                best = AxialMatch{axis, order, freq};
            }
        }
    }
    return best;
}

std::string rings_text(const RoomMode& mode, std::optional<double> room_t20) {
    if (!room_t20 || !rings_longer_than_room(mode, *room_t20))
        return {};
    return trf(" It rings {:.1} times as long as the room ({:.2} s): the Auto EQ's Room modes switch brings it down.",
               " Il résonne {:.1} fois plus longtemps que la pièce ({:.2} s) : l'option Modes de la pièce de "
               "l'Auto EQ l'atténue.",
               mode.t60_s / *room_t20, *room_t20);
}

void mode_findings(std::vector<RoomFinding>& findings, const RoomAnalysis& analysis,
                   const project::RoomGeometry& geometry) {
    const std::optional<double> room_t20 = room_mid_t20(analysis);
    for (const RoomMode& mode : analysis.modes) {
        if (mode.level_db < weakest_named_mode_db)
            continue;
        const std::optional<AxialMatch> axial =
            geometry.dimensions_m ? axial_match_of(mode, *geometry.dimensions_m) : std::nullopt;
        if (axial) {
            findings.push_back(
                {trf("Axial mode of the {} at {:.1} Hz", "Mode axial de la {} à {:.1} Hz", axis_name(axial->axis),
                     mode.freq_hz),
                 trf("The mode fitted at {:.1} Hz (T60 {:.2} s, {} dB) is axial mode {} of the {} ({:.2} m, "
                     "{:.1} Hz): it stands between the two surfaces that the axis joins.{}",
                     "Le mode trouvé à {:.1} Hz (T60 {:.2} s, {} dB) est le mode axial {} de la {} ({:.2} m, "
                     "{:.1} Hz) : il s'établit entre les deux parois que l'axe relie.{}",
                     mode.freq_hz, mode.t60_s, format_decimals(0, mode.level_db), axial->order, axis_name(axial->axis),
                     (*geometry.dimensions_m)[axial->axis], axial->freq_hz, rings_text(mode, room_t20))});
        } else if (!rings_text(mode, room_t20).empty()) {
            findings.push_back({trf("Room mode at {:.1} Hz", "Mode de la pièce à {:.1} Hz", mode.freq_hz),
                                trf("T60 {:.2} s, {} dB.{}", "T60 {:.2} s, {} dB.{}", mode.t60_s,
                                    format_decimals(0, mode.level_db), rings_text(mode, room_t20))});
        }
    }
}

void dip_findings(std::vector<RoomFinding>& findings, const RoomAnalysis& analysis,
                  const project::RoomGeometry& geometry) {
    for (const BoundaryDip& dip : boundary_dips(analysis, geometry)) {
        if (dip.depth_db < deepest_worth_naming_db)
            continue;
        findings.push_back(
            {trf("Boundary interference at {:.0} Hz: {}", "Interférence de bord à {:.0} Hz : {}", dip.freq_hz,
                 boundary_name(dip.boundary)),
             trf("At {:.2} m from the loudspeaker, {} sends back a copy of its sound that cancels it where the "
                 "distance is a quarter wavelength: {:.0} dB at every position. No filter fills such a dip; moving "
                 "the loudspeaker nearer to that surface or farther from it moves the dip.",
                 "À {:.2} m de l'enceinte, {} renvoie une copie de son son qui l'annule là où cette distance vaut un "
                 "quart de longueur d'onde : {:.0} dB à toutes les positions. Aucun filtre ne comble un tel creux ; "
                 "rapprocher l'enceinte de cette paroi ou l'en éloigner le déplace.",
                 dip.distance_m, boundary_name(dip.boundary), -dip.depth_db)});
    }
}

/// Where a reflection was read: at the one position that reads copies, named, on the mean of all, or at how many.
std::string where_held(const ReflectedCopy& peak, const RoomAnalysis& analysis) {
    const std::size_t reading = positions_reading_copies(analysis.positions);
    if (reading <= 1) {
        const auto position =
            std::ranges::find(analysis.positions, ReflectionReading::Read, &PositionAnalysis::reflection_reading);
        return position != analysis.positions.end() ? trf("at {}", "à {}", position->name) : std::string();
    }
    if (peak.positions >= reading)
        return tr("on the mean of the positions", "en moyenne sur les positions");
    return trf("at {} of the {} positions", "à {} des {} positions", peak.positions, reading);
}

void reflection_findings(std::vector<RoomFinding>& findings, const RoomAnalysis& analysis) {
    if (!analysis.cepstrum)
        return;
    const std::vector<ReflectedCopy> peaks = reflections_from(analysis, strong_reflection);
    if (peaks.empty())
        return;
    const ReflectedCopy& peak = peaks.front();
    findings.push_back(
        {trf("Strong reflection at {:.2} ms", "Réflexion forte à {:.2} ms", peak.delay_s * 1000.0),
         trf("A copy of the sound, {:+.2} times its level, comes {:.2} m farther than the direct sound, {}: a bare "
             "surface at that extra distance, which absorption or diffusion there tames.",
             "Une copie du son, à {:+.2} fois son niveau, arrive avec {:.2} m de plus que le son direct, {}\u00a0: "
             "une surface nue à cette distance de plus, qu'un absorbant ou un diffuseur apaise.",
             peak.level, peak.delay_s * speed_of_sound_m_per_s, where_held(peak, analysis))});
}

} // namespace

std::optional<SchroederFrequency> schroeder_frequency(const RoomAnalysis& analysis,
                                                      const project::RoomGeometry& geometry) {
    if (!geometry.dimensions_m)
        return std::nullopt;
    const project::Triple& d = *geometry.dimensions_m;
    const double volume = d[0] * d[1] * d[2];
    const std::optional<double> t20 = room_mid_t20(analysis);
    if (!t20 || !(volume > 0.0))
        return std::nullopt;
    return SchroederFrequency{volume, 2000.0 * std::sqrt(*t20 / volume)};
}

std::vector<BoundaryDip> boundary_dips(const RoomAnalysis& analysis, const project::RoomGeometry& geometry) {
    std::vector<BoundaryDip> dips;
    if (!geometry.surfaces_m)
        return dips;
    for (std::size_t surface = 0; surface < 3; ++surface) {
        const double distance = (*geometry.surfaces_m)[surface];
        if (!(distance > 0.0))
            continue;
        BoundaryDip dip{static_cast<Boundary>(surface), distance, speed_of_sound_m_per_s / (4.0 * distance), 0.0};
        std::optional<double> shallowest;
        for (const PositionAnalysis& position : analysis.positions)
            if (const std::optional<double> depth = dip_depth_db(position.level_db, dip.freq_hz))
                shallowest = std::min(shallowest.value_or(*depth), *depth);
        if (!shallowest)
            continue;
        dip.depth_db = *shallowest;
        dips.push_back(dip);
    }
    return dips;
}

std::string boundary_name(Boundary boundary) {
    switch (boundary) {
    case Boundary::WallBehind: return tr("the wall behind the loudspeaker", "le mur derrière l'enceinte");
    case Boundary::SideWall: return tr("the side wall", "le mur latéral");
    case Boundary::Floor: break;
    }
    return tr("the floor", "le sol");
}

std::vector<RoomFinding> describe_room_findings(const RoomAnalysis& analysis, const project::RoomGeometry& geometry) {
    std::vector<RoomFinding> findings;
    mode_findings(findings, analysis, geometry);
    dip_findings(findings, analysis, geometry);
    reflection_findings(findings, analysis);
    return findings;
}

} // namespace korvel::acoustics
