#pragma once

#include "acoustics/solve/solve_records.h"
#include "acoustics/splice/coupling_matrices.h"
#include "acoustics/splice/radiation_model.h"
#include "acoustics/splice/splice_frame.h"
#include "dsp/signal/types.h"
#include "project/splice.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The far-field response predicted from near-field captures: every element's capture, read as its flow, radiated to
// the microphone of a measured direction and summed. Below 1 kHz through the enclosure's solve when there is one,
// above 1.25 kHz through the piston-and-diffraction model, crossfaded between. Responses lie on the grid of a
// 131,072-point transform at the captures' rate, with the wrapped phase of the complex sum; the splice's own level and
// time offsets are not applied.

namespace korvel::acoustics {

/// The solves a prediction reads: in free space and over the driver's floor (the same when there is no floor).
struct PredictionSolves {
    std::optional<SharedTransfer> free;
    std::optional<SharedTransfer> floor;
};

/// The solves that the splice's `transfer_model` asks for: with 0 only while the boundary elements are on, with 3
/// whatever the switch; both wait while a solve runs. None with 1 and 2.
PredictionSolves prediction_solves(const project::SpliceProject& splice,
                                   const std::optional<project::EnclosureGeometry>& shape);

/// The spectra predicted toward one direction in free space and over the driver's floor, on the bins of a 131,072-point
/// transform.
struct DirectionPrediction {
    std::vector<dsp::Complex> free;
    std::vector<dsp::Complex> over_floor;
};

/// What one prediction keeps for the next, as a field is dragged: each element's transformed capture and correction,
/// taken again while the capture is the same buffer and the correction's table the same, and its paths toward the last
/// direction, taken again while everything they are made of is the same. For one thread at a time.
class PredictionMemo {
private:
    friend class PreparedPrediction;

    struct Capture {
        Samples buffer; ///< The working capture transformed.
        double fs = 0.0;
        std::shared_ptr<const std::vector<dsp::Complex>> spectrum;
        std::optional<NearFieldCorrection> table;
        std::shared_ptr<const std::vector<double>> correction; ///< Null without a table.
    };

    /// Everything an element's paths toward a microphone are made of.
    struct PathInputs {
        std::size_t index = 0;
        std::optional<project::EnclosureGeometry> shape;
        project::ElementPosition position;
        PlacedElement placed;
        project::BaffleEdgeTreatment edge;
        double fs = 0.0;
        Vec3 microphone;
        Vec3 far_point;
        std::optional<Vec3> mirrored_microphone; ///< Over the floor, when the floor is used.
        bool free = false;                       ///< Which of the two paths were made.
        bool over_floor = false;
        std::optional<SharedTransfer> free_solve;
        std::optional<SharedTransfer> floor_solve;

        bool operator==(const PathInputs&) const = default;
    };

    struct Paths {
        PathInputs inputs;
        std::shared_ptr<const std::vector<dsp::Complex>> free;
        std::shared_ptr<const std::vector<dsp::Complex>> over_floor;
    };

    std::vector<Capture> captures_; ///< By the element's index in the splice.
    std::vector<Paths> paths_;
};

/// What a prediction needs that does not depend on the direction: each capture transformed once.
class PreparedPrediction {
public:
    /// With a memo, what the last prediction through it made of the same inputs is taken from it, and what is made
    /// anew is kept in it.
    PreparedPrediction(const project::SpliceProject& splice, const std::optional<project::EnclosureGeometry>& shape,
                       PredictionSolves solves, PredictionMemo* memo = nullptr);

    /// The prediction toward one direction; empty when no element can contribute.
    dsp::ResponseCurve predict(bool include_floor, double horizontal_deg, double vertical_deg) const;

    /// Its spectrum, empty in the same cases.
    std::vector<dsp::Complex> predict_spectrum(bool include_floor, double horizontal_deg, double vertical_deg) const;

    /// Both spectra toward one direction, each element's direct path computed once for the two; empty when no element
    /// can contribute.
    DirectionPrediction predict_with_floor(double horizontal_deg, double vertical_deg) const;

    /// How far apart the bins of the predictions lie; 0 when no element can contribute.
    double bin_hz() const;

    /// The microphones of these directions, so that the solves can evaluate them all at once beforehand.
    std::vector<Vec3> microphones(std::span<const std::pair<double, double>> directions_deg) const;

    const PredictionSolves& solves() const { return solves_; }

private:
    void sum_toward(double horizontal_deg, double vertical_deg, std::vector<dsp::Complex>* free,
                    std::vector<dsp::Complex>* over_floor) const;

    struct Element {
        std::size_t index = 0; ///< In the splice's elements, as the solves number them.
        const project::NearFieldElement* record = nullptr;
        PlacedElement placed;
        std::shared_ptr<const std::vector<dsp::Complex>> spectrum; ///< Of the working capture, 65,537 bins.
        double scale = 1.0;
        std::shared_ptr<const std::vector<double>> correction; ///< The near-field correction at each bin, or null.
        double lag_s = 0.0;
    };

    project::SpliceProject splice_;
    std::optional<project::EnclosureGeometry> shape_;
    PredictionSolves solves_;
    double fs_ = 0.0;
    std::vector<double> freqs_; ///< The bins' frequencies.
    std::vector<Element> elements_;
    PredictionMemo* memo_ = nullptr;
};

/// The prediction of the splice toward one direction, with the solves its transfer model asks for; through a memo,
/// what did not change since its last prediction is taken from it.
dsp::ResponseCurve predict_far_field(const project::SpliceProject& splice,
                                     const std::optional<project::EnclosureGeometry>& shape, bool include_floor,
                                     double horizontal_deg, double vertical_deg, PredictionMemo* memo = nullptr);

/// The transfer of one placed element toward the microphone, for the wizard's plots.
struct ElementTransferCurve {
    std::string label;
    dsp::ResponseCurve curve;
};

/// Each placed element's transfer on a 4,097-point grid, without capture, level or floor.
std::vector<ElementTransferCurve> element_transfer_curves(const project::SpliceProject& splice,
                                                          const std::optional<project::EnclosureGeometry>& shape,
                                                          double horizontal_deg, double vertical_deg);

/// Whether some placed element sees the on-axis microphone more than 2° off the reference direction.
bool elements_off_reference_axis(const project::SpliceProject& splice, const project::EnclosureGeometry& shape);

} // namespace korvel::acoustics
