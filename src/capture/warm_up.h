#pragma once

#include "capture/audio_resource.h"

namespace korvel::capture {

/// Runs silent streams for a moment, so that a device has locked to new settings before the first measurement with
/// them.
Status warmup_streams(AudioResource& resource, const audio::DuplexConfig& config);

} // namespace korvel::capture
