#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<HexahedronParams> describe(records::Of<HexahedronParams>) {
    return records::record<HexahedronParams>("HexahedronParams", {
        field("vertices_mm", &HexahedronParams::vertices_mm).required(),
    });
}

records::Codec<EnclosureGeometry> describe(records::Of<EnclosureGeometry>) {
    return records::variant("EnclosureGeometry",
        records::record_case<Sphere>("Sphere", {
            field("radius_mm", &Sphere::radius_mm).required(),
        }),
        records::record_case<Parallelepiped>("Parallelepiped", {
            field("width_mm", &Parallelepiped::width_mm).required(),
            field("height_mm", &Parallelepiped::height_mm).required(),
            field("depth_mm", &Parallelepiped::depth_mm).required(),
            field("rhomboid_angle_deg", &Parallelepiped::rhomboid_angle_deg),
            field("baffle_tilt_deg", &Parallelepiped::baffle_tilt_deg),
        }),
        records::value_case<HexahedronParams>("Hexahedron"));
}

records::Codec<BaffleEdgeTreatment> describe(records::Of<BaffleEdgeTreatment>) {
    return records::variant("BaffleEdgeTreatment",
        records::unit_case<SharpEdge>("Sharp"),
        records::record_case<ChamferEdge>("Chamfer", {
            field("depth_mm", &ChamferEdge::depth_mm).required(),
            field("angle_deg", &ChamferEdge::angle_deg).required(),
        }),
        records::record_case<RoundEdge>("Round", {
            field("radius_mm", &RoundEdge::radius_mm).required(),
        }));
}

records::Codec<EnclosureFace> describe(records::Of<EnclosureFace>) {
    return records::enumeration<EnclosureFace>("EnclosureFace", {"Front", "Back", "Left", "Right", "Top", "Bottom"});
}

records::Codec<ElementPosition> describe(records::Of<ElementPosition>) {
    return records::variant("ElementPosition",
        records::record_case<OnFace>("OnFace", {
            field("face", &OnFace::face).required(),
            field("u_mm", &OnFace::u_mm).required(),
            field("v_mm", &OnFace::v_mm).required(),
        }),
        records::record_case<OnSphere>("OnSphere", {
            field("theta_deg", &OnSphere::theta_deg).required(),
            field("phi_deg", &OnSphere::phi_deg).required(),
        }));
}

records::Codec<Opening> describe(records::Of<Opening>) {
    return records::variant("Opening",
        records::unit_case<RoundOpening>("Round"),
        records::record_case<RectangleOpening>("Rectangle", {
            field("width_mm", &RectangleOpening::width_mm).required(),
            field("height_mm", &RectangleOpening::height_mm).required(),
        }));
}

records::Codec<NearFieldElementKind> describe(records::Of<NearFieldElementKind>) {
    return records::enumeration<NearFieldElementKind>("NearFieldElementKind", {"Driver", "Vent", "PassiveRadiator"});
}

records::Codec<Radiator> describe(records::Of<Radiator>) {
    return records::record<Radiator>("Radiator", {
        field("id", &Radiator::id).required(),
        field("kind", &Radiator::kind).required(),
        field("label", &Radiator::label),
        field("position", &Radiator::position).required(),
        field("sd_cm2", &Radiator::sd_cm2),
        field("opening", &Radiator::opening),
    });
}

records::Codec<PoseSource> describe(records::Of<PoseSource>) {
    return records::enumeration<PoseSource>("PoseSource", {
        "Turntable",
        "CopyOfHorizontal",
    }, {{"InPlace", "Turntable"}});
}

records::Codec<LyingSide> describe(records::Of<LyingSide>) {
    return records::enumeration<LyingSide>("LyingSide", {"Left", "Right"});
}

records::Codec<MeasurementPose> describe(records::Of<MeasurementPose>) {
    return records::record<MeasurementPose>("MeasurementPose", {
        field("source", &MeasurementPose::source),
        field("lying_on", &MeasurementPose::lying_on),
        field("axis_depth_mm", &MeasurementPose::axis_depth_mm),
        field("axis_lateral_mm", &MeasurementPose::axis_lateral_mm),
        field("mic_distance_mm", &MeasurementPose::mic_distance_mm),
        field("mic_on_floor", &MeasurementPose::mic_on_floor),
    });
}

records::Codec<Placement> describe(records::Of<Placement>) {
    return records::record<Placement>("Placement", {
        field("offset_mm", &Placement::offset_mm),
        field("yaw_deg", &Placement::yaw_deg),
    });
}

records::Codec<Enclosure> describe(records::Of<Enclosure>) {
    return records::record<Enclosure>("Enclosure", {
        field("id", &Enclosure::id),
        field("name", &Enclosure::name),
        field("shape", &Enclosure::shape),
        field("baffle_edge", &Enclosure::baffle_edge),
        field("reference_u_mm", &Enclosure::reference_u_mm),
        field("reference_v_mm", &Enclosure::reference_v_mm),
        field("aim_driver", &Enclosure::aim_driver).with(records::optional_of(records::identifier())),
        field("horizontal", &Enclosure::horizontal),
        field("vertical", &Enclosure::vertical),
        field("placement", &Enclosure::placement),
        field("correct_rotation", &Enclosure::correct_rotation),
        field("floor_mm", &Enclosure::floor_mm),
    });
}

records::Codec<SpeakerGeometry> describe(records::Of<SpeakerGeometry>) {
    return records::record<SpeakerGeometry>("SpeakerGeometry", {
        field("enclosures", &SpeakerGeometry::enclosures),
        field("system_reference", &SpeakerGeometry::system_reference),
        field("next_id", &SpeakerGeometry::next_id),
        field("calculation_distance_mm", &SpeakerGeometry::calculation_distance_mm),
    });
}

records::Codec<RotationPlaneOffsets> describe(records::Of<RotationPlaneOffsets>) {
    return records::record<RotationPlaneOffsets>("RotationPlaneOffsets", {
        field("depth_mm", &RotationPlaneOffsets::depth_mm),
        field("lateral_mm", &RotationPlaneOffsets::lateral_mm),
        field("driver_offset_mm", &RotationPlaneOffsets::driver_offset_mm),
        field("mic_distance_mm", &RotationPlaneOffsets::mic_distance_mm),
    });
}

records::Codec<PolarOffsetCorrection> describe(records::Of<PolarOffsetCorrection>) {
    return records::record<PolarOffsetCorrection>("PolarOffsetCorrection", {
        field("enabled", &PolarOffsetCorrection::enabled),
        field("horizontal", &PolarOffsetCorrection::horizontal),
        field("vertical", &PolarOffsetCorrection::vertical),
    });
}

records::Codec<RoomGeometry> describe(records::Of<RoomGeometry>) {
    return records::record<RoomGeometry>("RoomGeometry", {
        field("dimensions_m", &RoomGeometry::dimensions_m),
        field("surfaces_m", &RoomGeometry::surfaces_m),
    });
}
// clang-format on

} // namespace korvel::project
