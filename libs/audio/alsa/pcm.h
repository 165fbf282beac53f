#pragma once

#include "audio/backend.h"

#include <alsa/asoundlib.h>

// What the ALSA back end's files share. Nothing outside this folder includes it.
namespace korvel::audio::alsa {

struct ClosePcm {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, ClosePcm>;

/// The formats that ALSA has too.
inline constexpr std::pair<SampleFormat, snd_pcm_format_t> pcm_formats[]{
    {SampleFormat::I8, SND_PCM_FORMAT_S8},
    {SampleFormat::I16, SND_PCM_FORMAT_S16_LE},
    {SampleFormat::I24, SND_PCM_FORMAT_S24_LE},
    {SampleFormat::I24Packed, SND_PCM_FORMAT_S24_3LE},
    {SampleFormat::I32, SND_PCM_FORMAT_S32_LE},
    {SampleFormat::U8, SND_PCM_FORMAT_U8},
    {SampleFormat::U16, SND_PCM_FORMAT_U16_LE},
    {SampleFormat::U24, SND_PCM_FORMAT_U24_LE},
    {SampleFormat::U32, SND_PCM_FORMAT_U32_LE},
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT_LE},
    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64_LE},
    {SampleFormat::DsdU8, SND_PCM_FORMAT_DSD_U8},
    {SampleFormat::DsdU16, SND_PCM_FORMAT_DSD_U16_LE},
    {SampleFormat::DsdU32, SND_PCM_FORMAT_DSD_U32_LE},
};

/// What an error code of alsa-lib means, and what to do about it.
Phrase error_text(long code);

/// Whether an error code of alsa-lib says that the device, or the sound server behind it, has gone.
bool means_device_gone(long code);

/// Opens a device without ever blocking on it.
PhraseResult<Pcm> open_pcm(const std::string& name, Direction direction);

/// Narrows `params` to all that the device can do with interleaved frames and no resampling; an ALSA code.
int start_hardware_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);

/// The names of the sound cards' devices, and then of the sound servers and the user's own definitions.
std::vector<std::string> device_names();

/// The devices that can be opened now.
DeviceLists probe_devices();

/// A stream with a thread of its own. Only the callback of its direction is used.
PhraseResult<std::unique_ptr<Stream>> open_stream(const StreamConfig& config, Direction direction,
                                                  InputCallback on_input, OutputCallback on_output,
                                                  ErrorCallback on_error);

} // namespace korvel::audio::alsa
