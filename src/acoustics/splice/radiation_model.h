#pragma once

#include "acoustics/geometry/enclosure_frame.h"
#include "dsp/signal/types.h"
#include "project/geometry.h"
#include "project/splice.h"

#include <optional>
#include <span>
#include <vector>

// The analytic half of an element's radiation to the far-field microphone: a piston of its size and shape on the face
// of a box or on a sphere, with the diffraction of its face's edges (or, without an outline, a baffle step). Points in
// millimetres in the enclosure frame, sizes in metres.

namespace korvel::acoustics {

/// An element as a piston: a disc of radius `a_m`, or a rectangle of half sides `a_m` and `b_m` along its face's axes.
struct ElementRadiator {
    bool rectangular = false;
    double a_m = 0.0;
    double b_m = 0.0;
    Vec3 u_axis;
    Vec3 v_axis;

    bool operator==(const ElementRadiator&) const = default;
};

/// Where an element sits and how it radiates; nothing when its position does not fit the shape.
struct PlacedElement {
    Vec3 point_mm;
    Vec3 normal;
    ElementRadiator radiator;

    bool operator==(const PlacedElement&) const = default;
};

std::optional<PlacedElement> place_element(const project::NearFieldElement& element,
                                           const project::EnclosureGeometry& shape);

/// The Bessel function of the first kind of order one, to eight digits.
double bessel_j1(double x);

/// The piston's directivity toward `far_mm`, with the obliquity factor (1 + cos θ)/2.
double element_directivity(const Vec3& point_mm, const Vec3& normal, const Vec3& far_mm,
                           const ElementRadiator& radiator, double freq_hz);

/// `element_directivity` toward one point at the bins of a transform, bin k lying at k times `bin_hz`.
class GridDirectivity {
public:
    GridDirectivity(const Vec3& point_mm, const Vec3& normal, const Vec3& far_mm, const ElementRadiator& radiator,
                    double bin_hz);

    /// The directivity at the bins 0 to `count` - 1.
    std::vector<double> along_bins(std::size_t count) const;

private:
    ElementRadiator radiator_;
    double obliquity_ = 1.0;
    double step_u_ = 0.0; ///< ka sin θ per bin for a disc; along U for a rectangle.
    double step_v_ = 0.0;
};

/// The baffle step of a baffle of equivalent radius `radius_m`: 2 at 0 Hz, falling to 1.
double baffle_step_factor(double radius_m, double freq_hz);

/// The sound that the edges of a face send toward `far_mm`, as an impulse of `length` samples without the direct
/// sound; all zeros when the edges are too short to carry any.
dsp::Signal edge_diffraction_impulse(const Vec3& point_mm, const Vec3& normal, const ElementRadiator& radiator,
                                     const Vec3& far_mm, std::span<const Segment> outline, double fs,
                                     const Vec3& face_normal, int samples_per_edge = 8, std::size_t length = 512);

/// The impulse of the edges of the element's face, or nothing when its face has no outline.
std::optional<dsp::Signal> face_diffraction_impulse(const project::EnclosureGeometry& shape,
                                                    const project::ElementPosition& position,
                                                    const PlacedElement& element, const Vec3& far_mm,
                                                    const project::BaffleEdgeTreatment& edge, double fs);

/// The radius of a baffle of the size of the enclosure's face: for the baffle step, without an outline.
double face_baffle_radius_m(const project::EnclosureGeometry& shape);

/// The level of the element toward `far_mm` at one frequency, its face's diffraction included, in dB.
double diffraction_level_at(const project::EnclosureGeometry& shape, const project::ElementPosition& position,
                            const PlacedElement& element, const Vec3& far_mm, const project::BaffleEdgeTreatment& edge,
                            double fs, double freq_hz);

} // namespace korvel::acoustics
