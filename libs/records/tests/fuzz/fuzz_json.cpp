#include "base/contract.h"
#include "records/json.h"
#include "records/tests/support/specimens.h"
#include "tests/support/fuzz.h"

using namespace korvel;
using namespace korvel::records;
using specimens::Box;

namespace {

std::string outcome(const Result<Box>& box) {
    return box ? to_json(*box).value() : box.error();
}

Result<Box> read_bytewise(std::string_view text) {
    return read_json<Box>([&](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t length = text.copy(buffer.data(), 1);
        text.remove_prefix(length);
        return length;
    });
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    return {to_json(specimens::full_box()).value(),
            R"(["\u00e9\ud83c\udfa4", -0, 2e-3, [1, 2], [[], {}], {"Port": null}, 1, {"Tuned": [5]}, null, [], {},
                [1, 2.5], [[1, 2]], [[1, 2, 3, 4, 5, 6]], [[7], "AAAAAAAA8D8\u003d"]])",
            R"({"name": 7, "name": "", "gain": null, "later": [{"a": [true, null]}], "curve": [[null, 2]]})"};
}

bool fuzz_one(std::string_view input) {
    const Result<Box> strict = from_json<Box>(input);
    require(outcome(read_bytewise(input)) == outcome(strict), "a stream reads like a text in memory");

    const Result<Box> tolerant = from_json<Box>(input, Strictness::Tolerant);
    const bool is_well_formed = json_members(input).has_value();
    require(is_well_formed || (!strict && !tolerant), "only a well-formed text reads");
    require(!strict || !tolerant || outcome(strict) == outcome(tolerant), "tolerance changes no sound value");
    return tolerant.has_value();
}
