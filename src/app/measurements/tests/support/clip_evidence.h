#pragma once

#include "dsp/signal/types.h"

#include <cstddef>

/// What a file can show of the clipping that made it, judged with the waveform it was cut from.
namespace korvel::app::fixtures {

/// How far a clip moved the samples of each run it cut, against what the file's rounding and the waveform's own curve
/// there allow, in steps of the file (an integer file's code, a float's last bit at its top).
///
/// A reader of the file knows a run only from the samples about it (the run and as many samples on each side as it
/// holds, 6 to 16), which the clip left as they were. The parabola of its sides says how far the waveform would have
/// risen over it; the waveform's own cubic term (that of the least-squares cubic through the unclipped file there) may
/// bend it by |third| reach^3 / 6 more over the reach from the run's middle to its sides, (run + 1) / 2 samples, and
/// for a run of several samples by no more than a curve that rounding leaves flat over the run may bend, whose third
/// difference is at most 6 / ((run - 1) / 2)^3 steps; and a sample may stand from the curve of its sides (their
/// least-squares quartic) as far as the noise that rides on it does. Where the noise that made the waveform is known
/// (`noise`, what its generator added to its shape: a room's diffuse decay, a converter's dither), that is how far the
/// noise on the sides stands from its own quartic there, the shape taken off. Else it is how far the sides' own samples
/// stand from their quartic, which about a fast arrival is the shape's misfit too and allows far more than noise
/// would. A run that the clip moved by no more than these and one
/// step of rounding is what an unclipped waveform of the same curve and wiggle rounds to: nothing in the file tells of
/// the clip. One moved further is in the file.
struct ClipEvidence {
    bool moved = false;         ///< Whether the clip moved any sample.
    bool shown = false;         ///< Whether some run was moved further than its allowance.
    double moved_steps = 0.0;   ///< At the most telling run: the most the clip moved a sample of it,
    double allowed_steps = 0.0; ///< what rounding and the cubic term allow there,
    double third_steps = 0.0;   ///< the third difference of the unclipped file's cubic about the run,
    double wiggle_steps = 0.0;  ///< how far its sides stand from their quartic at most,
    std::size_t run = 0;        ///< and the run's length.
};

/// What `clipped`, written with `bits` (0 for floats), shows of the clip that made it from `unclipped`, both at the
/// level the file holds them; `noise`, where not empty, the part of `unclipped` that noise made, sample for sample.
ClipEvidence clip_evidence(dsp::SignalView unclipped, dsp::SignalView clipped, int bits, dsp::SignalView noise = {});

} // namespace korvel::app::fixtures
