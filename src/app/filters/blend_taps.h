#pragma once

#include "dsp/signal/zpk.h"

#include <cstddef>
#include <span>

/// How many taps a crossover between linear and minimum phase needs, from its prototype's poles alone.
namespace korvel::app {

/// The fewest taps with which a digital prototype `filter` (a minimum-phase pass, its zeros at 0 Hz or at half the
/// rate), given the fraction `causality` (0 to 1, both excluded) of its minimum phase as the FIR design does, keeps its
/// magnitude between 1 - `tolerance` and 1 / (1 - `tolerance`) of its own (as many dB down as up) at each of the
/// angular frequencies `angles` (radians a sample). The blend is H(w)^p H(1/w)^q for w the unit delay, p = (1 +
/// causality) / 2 and q = (1 - causality) / 2: its impulse decays after its time zero as the poles of H^p, each a^k
/// k^(mp - 1) for a pole a of multiplicity m, with constants from the other poles (Darboux's method), and the zeros on
/// the unit circle add a tail of k^-(N + 1) for N of them, bounded by its sum and, far from them, by Abel's. Before its
/// time zero it is the anticausal factor H(1/w)^q's, smeared by H^p: what the taps leave out there is summed whole,
/// from the integrals of the blend's jumps along the cuts of that factor, with no far asymptote (near minimum phase,
/// too few taps precede time zero for one). The design places (1 - causality) / 2 of its taps before time zero and
/// tapers both sides with Kaiser windows: the head's slope and curvature at time zero change the response by the
/// derivatives of its logarithm. What the taps leave out before time zero moves the response by a known amount, phase
/// and all (it may leave its magnitude nearly whole); what they leave out after it and what the taper changes, by no
/// more than their bounds. Returns SIZE_MAX where no length would do.
std::size_t least_blend_taps(const dsp::ZeroPoleGain& filter, double causality, std::span<const double> angles,
                             double tolerance);

} // namespace korvel::app
