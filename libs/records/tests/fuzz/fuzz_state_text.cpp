#include "base/contract.h"
#include "records/state_text.h"
#include "records/tests/support/specimens.h"
#include "tests/support/fuzz.h"

using namespace korvel;
using namespace korvel::records;
using specimens::Band;
using specimens::Box;

std::vector<std::string> fuzz_seeds() {
    return {to_state_text(specimens::full_box()).value(),
            R"--(Box(gain: -inf, "name": r#"a"b"#, r#angle: -0x1_0, /* (, */ side: Port, // A comment.
                     later: [(a: Some(Thing(b: {"k\u{e9}\x41": ('c', (), -.5e+3)})), "d": None), NaN],
                     edge: Tuned(Band(freq_hz: +1_000., order: 0b11,),), curve: [(1, 2.5), [3, 4],], ))--",
            "(freq_hz:1.0,order:7,order:8,strength:(1,2))"};
}

bool fuzz_one(std::string_view input) {
    const Result<Box> box = from_state_text<Box>(input);
    if (box) {
        const std::string written = to_state_text(*box).value();
        require(to_state_text(from_state_text<Box>(written).value()) == written, "what is written reads the same");
    }
    if (const auto members = state_members(input))
        require(salvage_state<Band>(*members).has_value(), "salvage always leaves a record");
    return box.has_value();
}
