#pragma once

#include "base/language.h"
#include "devices/dsp3/link_records.h"

/// What the user reads of the amplifier link, in their language.
namespace korvel::app {

/// The sentence of a link error, in both languages: a window keeps it and draws it in the language in use.
Phrase link_error_text(const devices::dsp3::LinkError& error);

/// "the volume and mutes": what a locked item lets one change.
std::string protection_item_object(dsp3::ProtectionItem item);

/// "Uploading the preset…"
std::string job_progress_text(devices::dsp3::Dsp3JobKind kind);

} // namespace korvel::app
