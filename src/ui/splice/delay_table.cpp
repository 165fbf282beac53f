#include "ui/splice/delay_table.h"

#include "acoustics/geometry/face_outline.h"
#include "acoustics/splice/radiation_model.h"
#include "base/format.h"
#include "base/language.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::ui {
namespace {

using acoustics::Vec3;

constexpr double speed_of_sound_mm_s = 343000.0;
constexpr double model_rate_hz = 96000.0;
constexpr double far_point_mm = 30000.0;

/// The magnitude of a curve at a frequency, linear between its points and held beyond its ends.
double interpolated_magnitude(const dsp::ResponseCurve& curve, double freq_hz) {
    const auto above =
        std::ranges::find_if(curve, [&](const dsp::ResponsePoint& point) { return point.freq_hz >= freq_hz; });
    std::size_t end = static_cast<std::size_t>(above - curve.begin());
    end = std::clamp<std::size_t>(end, 1, curve.size() - 1);
    const dsp::ResponsePoint& low = curve[end - 1];
    const dsp::ResponsePoint& high = curve[end];
    const double fraction = low.freq_hz >= high.freq_hz
                                ? 0.0
                                : std::clamp((freq_hz - low.freq_hz) / (high.freq_hz - low.freq_hz), 0.0, 1.0);
    return low.magnitude + (high.magnitude - low.magnitude) * fraction;
}

/// The baffle's equivalent radius for the baffle step: of the sphere, or of a disc of the front's area.
std::optional<double> baffle_radius_m(const project::EnclosureGeometry& shape) {
    if (const auto* sphere = std::get_if<project::Sphere>(&shape))
        return sphere->radius_mm / 1000.0;
    if (const auto* box = std::get_if<project::Parallelepiped>(&shape))
        return std::sqrt(box->width_mm * box->height_mm * 1e-6 / std::numbers::pi);
    return std::nullopt;
}

double modelled_level_db(const project::NearFieldElement& element, const acoustics::PlacedElement& placed,
                         const project::EnclosureGeometry& shape, const project::BaffleEdgeTreatment& edge,
                         const Vec3& far_mm, double freq_hz) {
    const auto* on_face = std::get_if<project::OnFace>(&*element.position);
    if (on_face && acoustics::enclosure_face_outline(shape, on_face->face, edge))
        return acoustics::diffraction_level_at(shape, *element.position, placed, far_mm, edge, model_rate_hz, freq_hz);
    const std::optional<double> radius_m = baffle_radius_m(shape);
    const double baffle_step = radius_m && *radius_m > 0.0 ? acoustics::baffle_step_factor(*radius_m, freq_hz) : 2.0;
    const double directivity =
        acoustics::element_directivity(placed.point_mm, placed.normal, far_mm, placed.radiator, freq_hz);
    return 20.0 * std::log10(std::max(std::abs(directivity * baffle_step), 1e-6));
}

} // namespace

std::string element_transfer_level_text(const project::NearFieldElement& element,
                                        const project::EnclosureGeometry& shape,
                                        const project::BaffleEdgeTreatment& edge, const Vec3& far_mm,
                                        const dsp::ResponseCurve* solved, double freq_hz) {
    double level_db = 0.0;
    if (solved) {
        if (solved->size() < 2)
            return "…";
        level_db = 20.0 * std::log10(std::max(interpolated_magnitude(*solved, freq_hz), 1e-6));
    } else {
        const auto placed = acoustics::place_element(element, shape);
        if (!placed)
            return "…";
        level_db = modelled_level_db(element, *placed, shape, edge, far_mm, freq_hz);
    }
    return user_format("{:+.1}", level_db);
}

void element_delay_table(gui::Ui& ui, const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                         std::optional<std::span<const dsp::ResponseCurve* const>> transfers, const Vec3& microphone_mm,
                         double reference_time_s, const project::BaffleEdgeTreatment& edge) {
    for (const char* heading : {tr("Element", "Élément"), tr("Rel. delay", "Retard rel."), tr("Off-axis", "Hors axe"),
                                tr("Transfer fn (100 Hz / 1 kHz)", "Fn de transfert (100 Hz / 1 kHz)")})
        ui.label(heading, {.bold = true});
    ui.end_row();

    std::size_t row = 0;
    for (const project::NearFieldElement& element : splice.elements) {
        const auto placed = acoustics::place_element(element, shape);
        if (!placed)
            continue;
        const Vec3 to_microphone = microphone_mm - placed->point_mm;
        const double distance_mm = mesh::length(to_microphone);
        const double delay_ms = (distance_mm / speed_of_sound_mm_s - reference_time_s) * 1000.0;
        const double off_axis_deg =
            distance_mm < 1e-6 ? 0.0
                               : std::acos(std::clamp(dot(placed->normal, to_microphone) / distance_mm, -1.0, 1.0)) *
                                     180.0 / std::numbers::pi;
        const Vec3 far_mm = placed->point_mm + to_microphone * (far_point_mm / std::max(distance_mm, 1e-9));
        const dsp::ResponseCurve* solved = transfers && row < transfers->size() ? (*transfers)[row] : nullptr;
        const auto level = [&](double freq_hz) {
            return element_transfer_level_text(element, shape, edge, far_mm, solved, freq_hz);
        };

        ui.label(project::shown_element_label(element));
        ui.label(user_format("{:+.3} ms", delay_ms), {.tabular = true});
        ui.label(user_format("{:.1}°", off_axis_deg), {.tabular = true});
        ui.label(sformat("{} / {} dB", level(100.0), level(1000.0)), {.tabular = true});
        ui.end_row();
        ++row;
    }
}

} // namespace korvel::ui
