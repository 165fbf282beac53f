#include "audio/alsa/pcm.h"

#include "base/language.h"
#include "base/system_words.h"

namespace korvel::audio::alsa {

Phrase error_text(long code) {
    switch (-code) {
    case EBUSY:
        return Text{
            "The audio device is in use by another program or by the sound server. Close that program, or choose "
            "the \"default\" device.",
            "Le périphérique audio est utilisé par un autre programme ou par le serveur de son. Fermez ce "
            "programme, ou choisissez le périphérique «\u00a0default\u00a0»."};
    case EACCES:
    case EPERM:
        return Text{"You are not allowed to use the audio device. Add your user to the \"audio\" group.",
                    "Vous n'avez pas le droit d'utiliser le périphérique audio. Ajoutez votre utilisateur au groupe "
                    "«\u00a0audio\u00a0»."};
    case EPIPE:
    case ESTRPIPE:
        return Text{"The audio device dropped samples. Raise the buffer size in the audio settings, or close other "
                    "programs.",
                    "Le périphérique audio a perdu des échantillons. Augmentez la taille du tampon dans les réglages "
                    "audio, ou fermez d'autres programmes."};
    default:
        if (!means_device_gone(code))
            return system_phrase(snd_strerror(static_cast<int>(code)));
        return phrase(
            "The audio device is no longer available ({}). Check that it is plugged in, then refresh the "
            "devices in the audio settings.",
            "Le périphérique audio n'est plus disponible ({}). Vérifiez qu'il est branché, puis actualisez les "
            "périphériques dans les réglages audio.",
            snd_strerror(static_cast<int>(code)));
    }
}

bool means_device_gone(long code) {
    switch (-code) {
    case ENODEV:
    case ENOENT:
    case ENXIO:
    case EIO:
    case EBADFD:
    case ECONNREFUSED: return true;
    default: return false;
    }
}

PhraseResult<Pcm> open_pcm(const std::string& name, Direction direction) {
    snd_pcm_t* pcm = nullptr;
    const snd_pcm_stream_t stream = direction == Direction::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    if (const int code = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK); code < 0)
        return fail(error_text(code));
    return Pcm(pcm);
}

int start_hardware_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
    if (const int code = snd_pcm_hw_params_any(pcm, params); code < 0)
        return code;
    // A converter's filter would be measured along with the loudspeaker.
    snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
    return snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
}

} // namespace korvel::audio::alsa
