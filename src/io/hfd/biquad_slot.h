#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"
#include "io/hfd/xml.h"

/// A "ptBiQuad" object holds coefficients, and the parameters from which HFD designs them again.
namespace korvel::io {

/// Enables a slot and gives it one section of a filter.
void fill_biquad_slot(XmlElement slot, const dsp::IIRFilter& filter, const dsp::SecondOrderSection& section);

/// Disables a slot and has it pass the signal unchanged.
void clear_biquad_slot(XmlElement slot);

} // namespace korvel::io
