#pragma once

#include "project/project.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace korvel::project {

/// `length` samples that count up from `first`.
inline Samples ramp(std::size_t length, double first = 0.25) {
    std::vector<double> samples(length);
    std::iota(samples.begin(), samples.end(), first);
    return Samples(std::move(samples));
}

/// `length` samples of silence with a Hann pulse 24 samples wide at `at`, of height `gain`: a near-field capture.
inline Samples hann_pulse(std::size_t at, double gain, std::size_t length = 24'000) {
    std::vector<double> samples(length);
    for (std::size_t i = 0; i < 24; ++i)
        samples[at + i] = gain * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / 24.0));
    return Samples(std::move(samples));
}

/// A curve of two points.
inline SharedCurve two_points(double value) {
    return SharedCurve(dsp::Curve{{20.0, value}, {20000.0, -value}});
}

/// A project of new drivers whose uids are 1, 2, 3...
inline Project project_of(std::size_t n_drivers) {
    Project project;
    project.speakers.clear();
    for (std::size_t i = 0; i < n_drivers; ++i)
        project.speakers.push_back(new_driver(i));
    project.n_speakers = static_cast<std::uint32_t>(n_drivers);
    ensure_unique_driver_uids(project);
    return project;
}

/// A measurement with every stored list and optional value filled.
inline OffAxisMeasurement full_measurement() {
    OffAxisMeasurement m;
    m.horizontal_angle = -30;
    m.measured_angle_deg = -29.5;
    m.raw_spk_ir = ramp(5);
    m.dist_spk_ir = ramp(4, -7.0);
    m.spliced_ir = ramp(3, 1e-9);
    m.thd_raw = two_points(0.01);
    m.thd_curve = two_points(0.02);
    m.hdn_raw = {two_points(0.03), {}};
    m.hd_curves = {two_points(0.04)};
    m.harmonic_spectra = {ramp(2), {}, ramp(1)};
    m.harmonic_slices = {ramp(6)};
    m.harmonic_peak_samples = ramp(4, 3.0);
    m.thd_harmonic_window.emplace();
    return m;
}

/// A project in which every record, every variant and every optional value occurs.
inline Project full_project() {
    const std::vector<dsp::IIRFilter> filters{{}, {.filter_type = dsp::FilterType::Bessel, .freq = 1e16}};
    const std::vector<dsp::SecondOrderSection> sections{{}, {0.5, 0.25, 0.125, 1.0, -0.5, 0.1}};
    const SplCalibration spl{.method = SplCalibrationMethod::SoundLevelMeter,
                             .weighting = SplWeighting::Z,
                             .mic_calibration_name = "M",
                             .reading_power = two_points(2.0),
                             .date = "2024-02-29"};

    Project project = project_of(2);
    project.mode = HypexFusionAmp{DeviceModel::FA252, FirPosition::Output};
    project.room_average = RoomAverage::Aligned;
    project.display_mode = DisplayMode::Speakers;
    project.iir_q_platform = IirQPlatform::Octaves;
    project.crossover_links = {{.filters = {{1, CrossoverSide::Lp}, {2, CrossoverSide::Hp}}}};
    project.global_iir.filters = project.auto_eq.filters = project.phase_target.filters = filters;
    project.global_iir_sos = project.auto_eq_sos = sections;
    project.global_cor.calculation_order = {dsp::Stage::Phase, dsp::Stage::Iir, dsp::Stage::Magnitude};
    project.global_cor.custom_target = project.auto_eq.params.custom_target = {{100.0, 3.0}};
    project.room_geometry = {Triple{5.2, 4.1, 2.6}, Triple{1.0, 0.8, 0.4}};
    project.spectrogram.emplace().transform_mode = TransformMode::BurstDecay;
    project.spectrogram->window_type = WindowType::Tukey;
    project.spectrogram->wf_display = WfDisplay::Slices;
    project.directivity_sonogram = {.sonogram_normalization = SonogramNormalization::NormalizeToAvgOnAxis,
                                    .active_tab = DirectivityTab::OverlayPlot};
    project.speaker_geometry.system_reference = 1;
    project.speaker_geometry.enclosures = {
        {.id = 1, .name = "Caisson « grave »", .shape = Parallelepiped{300, 500, 350, 5.0, -3.0}, .floor_mm = 0.0},
        {.id = 2, .shape = Sphere{120.0}, .baffle_edge = ChamferEdge{10.0, 45.0}, .aim_driver = 2},
        {.id = 3,
         .shape = HexahedronParams{},
         .baffle_edge = RoundEdge{20.0},
         .vertical = {PoseSource::CopyOfHorizontal, LyingSide::Right}},
    };

    Driver& driver = project.speakers[0];
    driver.file_name = "Woofer \"8\\\"\n";
    driver.info_msg = "";
    driver.measurement_notes = "\t\x01 é 🔊";
    driver.cor.calculation_order.reset();
    driver.auto_eq.params.target_loss.reset();
    driver.iir_filters.filters = filters;
    driver.iir_filters_sos = driver.auto_eq_sos = sections;
    driver.fir_lp_ir = ramp(1);
    driver.fir_hp_ir = ramp(2);
    driver.fir_corr_ir = ramp(3);
    driver.fir_phase_corr_ir = ramp(4);
    driver.measurements.push_back(full_measurement());
    driver.mic_calibration_full = {"M", -1.5, two_points(0.5), "123"};
    driver.soundcard_calibration_full = {"S", ramp(7), 48000.0, "456"};
    driver.spl_calibration = spl;
    driver.enclosure_id = 1;
    driver.radiators = {
        {4, NearFieldElementKind::Vent, "Port", OnFace{EnclosureFace::Back, 0.0, -100.0}, 16.0,
         RectangleOpening{80, 20}},
        {5, NearFieldElementKind::PassiveRadiator, "", OnSphere{90.0, 45.0}},
    };
    driver.nearfield_splice = {
        .elements =
            {{.label = "Cone", .raw_ir = ramp(8), .position = OnFace{}, .sweep_level_db = -12.0, .radiator_id = 4}},
        .wizard_step = SpliceWizardStep::Done,
        .geometry = Sphere{100.0},
        .baffle_edge = SharpEdge{},
        .far_field_ref = FarFieldReference{EnclosureFace::Top, 1000.0},
        .far_field_boundary_mm = 1200.0,
        .applied_with_boundary_elements = false,
        .spl_calibration = spl,
    };
    return project;
}

} // namespace korvel::project
