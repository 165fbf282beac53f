#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// Written only: no file is read back into these, so no key needs a value for its absence.
// clang-format off
records::Codec<SourceEnclosure> describe(records::Of<SourceEnclosure>) {
    return records::record<SourceEnclosure>("SourceEnclosure", {
        field("id", &SourceEnclosure::id),
        field("name", &SourceEnclosure::name),
        field("size", &SourceEnclosure::size),
        field("sphere", &SourceEnclosure::sphere),
        field("centre", &SourceEnclosure::centre),
        field("yaw", &SourceEnclosure::yaw_deg),
    });
}

records::Codec<SourceElement> describe(records::Of<SourceElement>) {
    return records::record<SourceElement>("SourceElement", {
        field("kind", &SourceElement::kind),
        field("label", &SourceElement::label),
        field("face", &SourceElement::face),
        field("u", &SourceElement::u),
        field("v", &SourceElement::v),
        field("position", &SourceElement::position),
        field("normal", &SourceElement::normal),
        field("area", &SourceElement::area),
        field("rectangle", &SourceElement::rectangle),
        field("flow", &SourceElement::flow),
        field("separated", &SourceElement::separated),
    });
}

records::Codec<SourceWay> describe(records::Of<SourceWay>) {
    return records::record<SourceWay>("SourceWay", {
        field("uid", &SourceWay::uid),
        field("name", &SourceWay::name),
        field("enabled", &SourceWay::enabled),
        field("enclosure", &SourceWay::enclosure),
        field("chain", &SourceWay::chain),
        field("elements", &SourceWay::elements),
    });
}

records::Codec<RoomSources> describe(records::Of<RoomSources>) {
    return records::record<RoomSources>("RoomSources", {
        field("version", &RoomSources::version),
        field("frequencies", &RoomSources::frequencies),
        field("calibrated", &RoomSources::calibrated),
        field("enclosures", &RoomSources::enclosures),
        field("global", &RoomSources::global),
        field("ways", &RoomSources::ways),
    });
}
// clang-format on

} // namespace korvel::project
