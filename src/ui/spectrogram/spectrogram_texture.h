#pragma once

#include "engine/analysis/spectrogram_jobs.h"

namespace korvel::ui {

/// Makes, on the worker, the textures that the spectrogram's pictures are drawn into.
engine::PictureMaker spectrogram_texture_maker();

} // namespace korvel::ui
