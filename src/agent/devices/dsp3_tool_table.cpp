#include "agent/devices/dsp3_tools.h"

namespace korvel::agent {
namespace {

constexpr std::string_view device_description =
    "The module: its serial, or its number in dsp3_status (default: the one Korvel's window controls)";

constexpr Field input_fields[] = {
    {"preset", kind::u8, "Preset, 1 to 3", Presence::Required},
    {"source", kind::string,
     "auto, xlr, rca, sub (SUB in: DSP3-213 with a SUBIN board), spdif, aes, optical, internal_spdif (Future option: "
     "DSP3-213) with a DIGIN board; only the inputs the module has (dsp3_status lists them)",
     Presence::Required},
};
constexpr Record input_record{"Dsp3InputParams", input_fields};

constexpr Field band_fields[] = {
    {"band", kind::u8, "Band, 1 to 9", Presence::Required},
    {"type", kind::string, "peak (BoostCut, default), low_shelf (ShelfLo), high_shelf (ShelfHi), or off"},
    {"freq_hz", kind::number, "Frequency, Hz (10 to 40000)"},
    {"q", kind::number, "Q (0.1 to 20; 0.707 by default)"},
    {"gain_db", kind::number, "Gain, dB (-24 to 24)"},
    {"enabled", kind::boolean, "The band on (default) or kept but off"},
};
constexpr Record band_record{"EqBandParams", band_fields};

constexpr Field limiter_output_fields[] = {
    {"output", kind::u8, "Output, from 1", Presence::Required},
    {"power_w", kind::number, "Maximum power of the speaker, W"},
    {"impedance_ohm", kind::number, "Driver impedance, Ω (1 to 25)"},
    {"enabled", kind::boolean, "DSP3-224: this output's limiter on"},
    {"attack_ms", kind::number, "DSP3-224: attack, ms (0.1 to 400)"},
    {"decay", kind::u8, "DSP3-224: decay (5 to 23)"},
};
constexpr Record limiter_output_record{"LimiterOutputParams", limiter_output_fields};

constexpr Field routing_preset_fields[] = {
    {"preset", kind::u8, "Preset, 1 to 3", Presence::Required},
    {"gain_left", kind::number, "Input mixer: left gain (-16 to 16, linear)"},
    {"gain_right", kind::number, "Input mixer: right gain"},
    {"gain_sum", kind::number, "Input mixer: L+R gain"},
    {"outputs", kind::array_of(kind::string), "What feeds outputs 1 to 4: four of left, right or mixer"},
};
constexpr Record routing_preset_record{"RoutingPresetParams", routing_preset_fields};

constexpr Field clone_preset_fields[] = {
    {"preset", kind::u8, "Preset, 1 to 3", Presence::Required},
    {"input", kind::string,
     "Its input on the slave: auto, xlr, rca, sub, spdif, aes, optical or internal_spdif (only the inputs the source "
     "module has)"},
    {"own_volume", kind::boolean, "Volume lock: it keeps its own volume instead of the master's"},
    {"own_input", kind::boolean, "Source lock: it keeps its own input instead of the master's"},
};
constexpr Record clone_preset_record{"ClonePresetParams", clone_preset_fields};

} // namespace

std::vector<ToolOf<Dsp3ToolsSlice>> dsp3_tools() {
    // In the order that the client lists them.
    return {
        {.name = "dsp3_status",
         .title = "Hypex DSP3 modules",
         .hints = Hints::ReadOpenWorld,
         .description =
             "The Hypex DSP3 modules (FusionAmp DSP3-213, DSP3-224) on USB and every connected one in full: preset, "
             "volume, mutes, inputs, equalizer switches, levels, temperatures and health, password state. Opens "
             "Korvel's Hypex DSP Manager. With device (a serial, or a number of this list), only that module, which "
             "the window then controls",
         .fields = {{"device", kind::any, device_description}},
         .handler = dsp3_status},
        {.name = "dsp3_connect",
         .title = "Connect a Hypex DSP3 module",
         .hints = Hints::ChangeOpenWorld,
         .description =
             "Open (connect) or release (disconnect) Korvel's USB connection to a Hypex DSP3 module, or pick which "
             "connected module Korvel's Hypex DSP Manager controls. Changes nothing in the module",
         .fields = {{"action", kind::string,
                     "connect (a module attached but not connected), disconnect (release it, e.g. for Hypex Filter "
                     "Design) or pick (the module Korvel's window and the other dsp3 tools control)",
                     Presence::Required},
                    {"device", kind::any, "The module: its serial, or its number in dsp3_status"}},
         .handler = dsp3_connect},
        {.name = "dsp3_live",
         .title = "DSP3 live controls",
         .hints = Hints::ChangeOpenWorld,
         .description =
             "A DSP3's live controls, as the Hypex DSP Manager's Live control: volume, global and per-output mutes, "
             "the filter preset, each preset's force input (among the inputs the module has), the volume on start. "
             "Lowering a volume and muting happen at once; anything that may make it louder (a higher volume, "
             "unmuting, another preset or input) waits for the user's yes in Korvel. The answer comes once written, "
             "with the new state",
         .fields = {{"device", kind::any, device_description},
                    {"volume_db", kind::number,
                     "Volume (the master volume), dB (-96 to 18, 0.1 dB steps); raising it asks the user"},
                    {"mute", kind::boolean, "Global mute: true mutes every output; false unmutes (asks the user)"},
                    {"mute_outputs", kind::array_of(kind::u8), "Outputs to mute, from 1"},
                    {"unmute_outputs", kind::array_of(kind::u8), "Outputs to unmute, from 1 (asks the user)"},
                    {"preset", kind::u8, "Load this preset, 1 to 3 (asks the user)"},
                    {"inputs", kind::array_of(kind::record(input_record)),
                     "Force input of presets (asks the user): only inputs the module has"},
                    {"startup_volume", kind::any,
                     "Volume at power-on: dB (-96 to 18), or \"last\" (the volume at power-off); raising it asks the "
                     "user"}},
         .handler = dsp3_live},
        {.name = "dsp3_input_eq",
         .title = "DSP3 equalizer",
         .hints = Hints::DestructiveOpenWorld,
         .description = "A DSP3 preset's equalizer (its input EQ, 9 bands): read it, upload it to one preset or all "
                        "three, or switch it on or off, as the Equalizer tab does. Writing and switching wait for the "
                        "user's yes in Korvel",
         .fields = {{"device", kind::any, device_description},
                    {"action", kind::string,
                     "read (a preset's EQ), write (its 9 bands; asks the user) or set_active (on / off; asks the user)",
                     Presence::Required},
                    {"preset", kind::any, "Preset 1 to 3; for write also \"all\""},
                    {"bands", kind::array_of(kind::record(band_record)),
                     "write: the bands; those not listed are switched off (read first to keep them)"},
                    {"active", kind::boolean,
                     "set_active: on or off; write: also switch the EQ on or off (else "
                     "unchanged)"}},
         .handler = dsp3_input_eq},
        {.name = "dsp3_limiter",
         .title = "DSP3 limiter",
         .hints = Hints::DestructiveOpenWorld,
         .description = "A DSP3's soft-clip limiter, as the Limiter tab does: soft-clip enabled or not, each output's "
                        "maximum power and driver impedance (the thresholds follow), attack and release, or recompute "
                        "the thresholds. Waits for the user's yes in Korvel",
         .fields = {{"device", kind::any, device_description},
                    {"soft_clip", kind::boolean, "The soft-clip limiter on or off"},
                    {"outputs", kind::array_of(kind::record(limiter_output_record)),
                     "Per output: the speaker's power and impedance (the thresholds follow from them)"},
                    {"attack_ms", kind::number, "DSP3-213: attack, ms (0.3 to 999.9)"},
                    {"release_ms", kind::number, "DSP3-213: release, ms (5 to 99.9)"},
                    {"recompute", kind::boolean,
                     "Recompute the thresholds for the amplifiers and the bridging now in the module"}},
         .handler = dsp3_limiter},
        {.name = "dsp3_settings",
         .title = "DSP3 settings",
         .hints = Hints::DestructiveOpenWorld,
         .description =
             "A DSP3's device settings, as the Device settings tab does (one verified write of what changes): "
             "shutdown power mode, off after, signal detection and its levels, wake on line, preset volume offsets, "
             "SUBIN volume is absolute, the display brightness (module with an OLED display) or the standby LED "
             "brightness (module without one), the DAC filter settings, digital audio channel select, bridged "
             "configuration; or Hypex Filter Design's factory defaults. Waits for the user's yes in Korvel",
         .fields =
             {{"device", kind::any, device_description},
              {"power_mode", kind::string,
               "Shutdown power mode: standby (<0.5W; a FusionAmp then also switches its USB off) or low_power "
               "(<1.5W)"},
              {"auto_power_off_min", kind::u8,
               "Off after: minutes without signal (1 to 180), with signal detection activated"},
              {"signal_detection", kind::boolean, "Activate signal detection"},
              {"detection_on_level", kind::u8, "Signal detection level ON, 1 to 4"},
              {"detection_off_level", kind::u8, "Signal detection level OFF, 1 to 4, not above the ON level"},
              {"wake_on_mains", kind::boolean, "Wake when mains power comes"},
              {"volume_offsets_db", kind::array_of(kind::number),
               "Preset volume offsets of presets 1, 2, 3, dB (-24 to 24 each)"},
              {"subin_absolute", kind::boolean,
               "SUBIN volume is absolute (DSP3-213 with a SUBIN board, the input with a volume knob): the knob alone "
               "sets the volume over its whole range (-96 to +12 dB) and the master volume is ignored; use with care"},
              {"display_brightness", kind::u8,
               "OLED display brightness, 0 to 15 (only on a module with a display: dsp3_status tells; it shows at "
               "the display's next screen, e.g. a volume change)"},
              {"display_dimmed", kind::u8,
               "OLED display brightness once idle (dimmed), 0 to 15; Hypex advises 6 or "
               "less"},
              {"standby_led", kind::string,
               "Standby LED brightness: off, 100, 50 or 25 (%); only on a module without a display (dsp3_status "
               "tells); it shows at the next standby"},
              {"dac_filter", kind::string,
               "DAC filter type (DSP3-213): short_delay_sharp, short_delay_slow, sharp, slow or super_slow"},
              {"dac_sound_quality", kind::u8,
               "DAC sound quality (DSP3-213, for advanced users: a setting of the DAC chip), 1 to 3; Hypex's default "
               "1"},
              {"dac_fir_mode", kind::u8,
               "DAC FIR filter mode (DSP3-213, for advanced users: the DAC chip's own FIR mode, not Korvel's FIR "
               "filters), 0 to 7; Hypex's default 0"},
              {"digital_input", kind::string,
               "Digital audio channel select, the channel of the digital input this amplifier plays (DSP3-213): "
               "left, right or mono (Left + Right)"},
              {"bridged_1_2", kind::boolean, "Bridged configuration CH1/CH2 (takes effect when the DSP restarts)"},
              {"bridged_3_4", kind::boolean, "DSP3-224: bridged configuration CH3/CH4"},
              {"factory_defaults", kind::boolean,
               "Restore Hypex Filter Design's factory defaults (its Force defaults): the device settings back to "
               "Hypex's, the soft-clip limiter off and the limiter set for 100 W into 4 ohms on every output; "
               "presets, inputs, equalizer and routing kept. Alone, without other settings"}},
         .handler = dsp3_settings},
        {.name = "dsp3_routing",
         .title = "DSP3 routing",
         .hints = Hints::DestructiveOpenWorld,
         .description = "A DSP3-224's routing, as the Routing tab does: per preset, the input mixer's gains and what "
                        "feeds each of the 4 outputs (left, right or the mixer). Waits for the user's yes in Korvel",
         .fields = {{"device", kind::any, device_description},
                    {"presets", kind::array_of(kind::record(routing_preset_record)), "The presets to change",
                     Presence::Required}},
         .handler = dsp3_routing},
        {.name = "dsp3_clone",
         .title = "Clone a DSP3",
         .hints = Hints::DestructiveOpenWorld,
         .description =
             "Copy a DSP3's settings to the other connected modules of the same model, as Clone device of "
             "Korvel's Hypex DSP Manager does (as in Hypex Filter Design): device settings, the input and "
             "equalizer of the three presets, limiter, mixer or routing, IR remote; the copies masters or slaves, "
             "and for a slave each preset's input and its Volume lock and Source lock. Not the presets' filters "
             "(send the project to them with dsp3_upload), the names or the password. Waits for the user's yes "
             "in Korvel",
         .fields = {{"from", kind::any,
                     "The module to copy from: its serial, or its number in dsp3_status (default: the one "
                     "Korvel's window controls)"},
                    {"to", kind::array_of(kind::any),
                     "The modules to copy to, of the same model (default: every other connected one of that "
                     "model)"},
                    {"slave", kind::boolean,
                     "The copies as slaves (true: Master unit off) or masters (false: Master unit on); default: "
                     "as the source"},
                    {"presets", kind::array_of(kind::record(clone_preset_record)),
                     "Slave copies: per preset, its input and its Volume lock and Source lock (default: as the "
                     "source)"}},
         .handler = dsp3_clone},
        {.name = "dsp3_identify",
         .title = "Identify a DSP3",
         .hints = Hints::ChangeOpenWorld,
         .description = "Identify a DSP3 by ear: it plays 1 s of pink noise on each output in turn, at -55 dB, as the "
                        "Identify button does. Waits for the user's yes in Korvel",
         .fields = {{"device", kind::any, device_description}},
         .handler = dsp3_identify},
        {.name = "dsp3_reset_presets",
         .title = "Reset the DSP3 presets",
         .hints = Hints::DestructiveOpenWorld,
         .description = "Reset a DSP3's three presets (filters, gains, delays, equalizer cleared; outputs muted "
                        "first, since they then play the full-range signal), as Reset presets does. Waits for the "
                        "user's yes in Korvel; unmute only once a project is sent",
         .fields = {{"device", kind::any, device_description}},
         .handler = dsp3_reset_presets},
        {.name = "dsp3_upload",
         .title = "Send to the DSP3",
         .hints = Hints::DestructiveOpenWorld,
         .waits = Waits::Committed,
         .description = "Send the project to the connected Hypex DSP3 modules (FusionAmp), as the Send the project "
                        "tab of Korvel's Hypex DSP Manager does, with its devices and output mapping. The project "
                        "must run at 93750 Hz. Korvel shows the user the presets and devices and waits for their "
                        "yes; the send waits for Korvel to finish computing what it writes, and the answer comes "
                        "when it ends",
         .fields = {{"presets", kind::array_of(kind::u8),
                     "Presets to write, 1 to 3, e.g. [1] (default: those picked in Korvel's Hypex DSP Manager)"}},
         .handler = dsp3_upload},
    };
}

} // namespace korvel::agent
