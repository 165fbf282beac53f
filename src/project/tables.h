#pragma once

/// The stored form of every record of a project, for "records/json.h" and "records/state_text.h".
/// The order of a table's fields is the order in files, and older files depend on what an absent key reads as.

#include "project/project.h"
#include "records/describe.h"

namespace korvel::dsp {

records::Codec<CrossoverType> describe(records::Of<CrossoverType>);
records::Codec<FilterType> describe(records::Of<FilterType>);
records::Codec<PassType> describe(records::Of<PassType>);
records::Codec<LP> describe(records::Of<LP>);
records::Codec<HP> describe(records::Of<HP>);
records::Codec<IIRFilter> describe(records::Of<IIRFilter>);
records::Codec<IIRFilters> describe(records::Of<IIRFilters>);
records::Codec<TargetCurveConfig> describe(records::Of<TargetCurveConfig>);
records::Codec<Stage> describe(records::Of<Stage>);
records::Codec<COR> describe(records::Of<COR>);
records::Codec<AutoEqParams> describe(records::Of<AutoEqParams>);
records::Codec<AutoEqFilters> describe(records::Of<AutoEqFilters>);
records::Codec<HarmonicWindow> describe(records::Of<HarmonicWindow>);

} // namespace korvel::dsp

namespace korvel::project {

records::Codec<HexahedronParams> describe(records::Of<HexahedronParams>);
records::Codec<EnclosureGeometry> describe(records::Of<EnclosureGeometry>);
records::Codec<BaffleEdgeTreatment> describe(records::Of<BaffleEdgeTreatment>);
records::Codec<EnclosureFace> describe(records::Of<EnclosureFace>);
records::Codec<ElementPosition> describe(records::Of<ElementPosition>);
records::Codec<Opening> describe(records::Of<Opening>);
records::Codec<NearFieldElementKind> describe(records::Of<NearFieldElementKind>);
records::Codec<Radiator> describe(records::Of<Radiator>);
records::Codec<PoseSource> describe(records::Of<PoseSource>);
records::Codec<LyingSide> describe(records::Of<LyingSide>);
records::Codec<MeasurementPose> describe(records::Of<MeasurementPose>);
records::Codec<Placement> describe(records::Of<Placement>);
records::Codec<Enclosure> describe(records::Of<Enclosure>);
records::Codec<SpeakerGeometry> describe(records::Of<SpeakerGeometry>);
records::Codec<RotationPlaneOffsets> describe(records::Of<RotationPlaneOffsets>);
records::Codec<PolarOffsetCorrection> describe(records::Of<PolarOffsetCorrection>);
records::Codec<RoomGeometry> describe(records::Of<RoomGeometry>);
records::Codec<SourceEnclosure> describe(records::Of<SourceEnclosure>);
records::Codec<SourceElement> describe(records::Of<SourceElement>);
records::Codec<SourceWay> describe(records::Of<SourceWay>);
records::Codec<RoomSources> describe(records::Of<RoomSources>);
records::Codec<SweepParameters> describe(records::Of<SweepParameters>);
records::Codec<MicCalibration> describe(records::Of<MicCalibration>);
records::Codec<SoundcardCalibration> describe(records::Of<SoundcardCalibration>);
records::Codec<SplCalibrationMethod> describe(records::Of<SplCalibrationMethod>);
records::Codec<SplWeighting> describe(records::Of<SplWeighting>);
records::Codec<SplCalibration> describe(records::Of<SplCalibration>);
records::Codec<OffAxisMeasurement> describe(records::Of<OffAxisMeasurement>);
records::Codec<SpliceWizardStep> describe(records::Of<SpliceWizardStep>);
records::Codec<NearFieldElement> describe(records::Of<NearFieldElement>);
records::Codec<FarFieldReference> describe(records::Of<FarFieldReference>);
records::Codec<SpliceInputPart> describe(records::Of<SpliceInputPart>);
records::Codec<SpliceInputsRead> describe(records::Of<SpliceInputsRead>);
records::Codec<SpliceProject> describe(records::Of<SpliceProject>);
records::Codec<Driver> describe(records::Of<Driver>);
records::Codec<CrossoverSide> describe(records::Of<CrossoverSide>);
records::Codec<CrossoverFilter> describe(records::Of<CrossoverFilter>);
records::Codec<CrossoverValues> describe(records::Of<CrossoverValues>);
records::Codec<CrossoverLink> describe(records::Of<CrossoverLink>);
records::Codec<DisplayMode> describe(records::Of<DisplayMode>);
records::Codec<TransformMode> describe(records::Of<TransformMode>);
records::Codec<WindowType> describe(records::Of<WindowType>);
records::Codec<WfDisplay> describe(records::Of<WfDisplay>);
records::Codec<SpectrogramSettings> describe(records::Of<SpectrogramSettings>);
records::Codec<SonogramNormalization> describe(records::Of<SonogramNormalization>);
records::Codec<DirectivityTab> describe(records::Of<DirectivityTab>);
records::Codec<DirectivitySonogramSettings> describe(records::Of<DirectivitySonogramSettings>);
records::Codec<DeviceModel> describe(records::Of<DeviceModel>);
records::Codec<FirPosition> describe(records::Of<FirPosition>);
records::Codec<ProjectMode> describe(records::Of<ProjectMode>);
records::Codec<RoomAverage> describe(records::Of<RoomAverage>);
records::Codec<IirQPlatform> describe(records::Of<IirQPlatform>);
records::Codec<Project> describe(records::Of<Project>);

/// A project's drivers as a file gives them, up to one past `max_drivers`: that one shows that the file holds more
/// than a project can, and the others are skipped unread.
const records::Codec<std::vector<Driver>>& driver_list();

} // namespace korvel::project
