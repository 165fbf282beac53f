#include "records/tests/support/specimens.h"

#include "records/table.h"

namespace korvel::specimens {

using namespace records;

Codec<Side> describe(Of<Side>) {
    return enumeration<Side>("Side", {"Left", "Right"}, {{"Port", "Left"}});
}

// clang-format off
Codec<Band> describe(Of<Band>) {
    return record<Band>("Band", {
        field("freq_hz", &Band::freq_hz),
        field("strength", &Band::strength).absent(0.5),
        field("order", &Band::order).computed(),
    });
}

Codec<Edge> describe(Of<Edge>) {
    return variant("Edge",
        unit_case<Sharp>("Sharp"),
        record_case<Chamfer>("Chamfer", {
            field("depth_mm", &Chamfer::depth_mm).required(),
            field("angle_deg", &Chamfer::angle_deg),
        }),
        value_case<Band>("Tuned"));
}

Codec<Box> describe(Of<Box>) {
    return record<Box>("Box", {
        field("name", &Box::name).required(),
        field("angle", &Box::angle),
        field("gain", &Box::gain).required(),
        field("low", &Box::low),
        field("bands", &Box::bands),
        field("side", &Box::side),
        field("slope", &Box::slope).with(numbered<Slope>()),
        field("edge", &Box::edge),
        field("corner", &Box::corner),
        field("flags", &Box::flags),
        field("levels", &Box::levels),
        field("samples", &Box::samples).compact(),
        field("curve", &Box::curve).compact(),
        field("sections", &Box::sections).compact(),
        field("rows", &Box::rows).compact().computed(),
        field("is_open", &Box::view, &Box::View::is_open).view(),
        field("uid", &Box::uid).with(optional_of(identifier())).omitted_when_none(),
        field("legacy", &Box::legacy).never_written(),
        field("derived", &Box::derived).never_read(),
    }, {.after_read = [](Box& box) { ++box.n_reads; }});
}
// clang-format on

Box full_box() {
    Box box;
    box.name = "\"É\"\\\n\x01";
    box.angle = -45;
    box.gain = 1e16;
    box.low = {1.5e-5, -0.0, 2};
    box.bands = {{}};
    box.side = Side::Right;
    box.slope = static_cast<Slope>(7);
    box.edge = Chamfer{12.0, 30.0};
    box.corner = {3.1F, 0.0F, -2.0F};
    box.flags = {true, false};
    box.levels = {{"a b", 255}};
    box.samples = Samples(std::vector{1.0});
    box.curve = {{20.0, 0.0}};
    box.sections = {{}};
    box.rows = {Samples(), box.samples};
    box.view.is_open = true;
    box.uid = UINT64_MAX;
    return box;
}

} // namespace korvel::specimens
