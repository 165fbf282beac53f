#pragma once

#include "app/splice/splice_cache.h"
#include "app/splice/splice_edits.h"
#include "base/language.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// Whether a driver's spliced measurements are what its splice gives now. Whatever set them (an application, or a
/// rebuild that spliced the measurements again with the recipe they carry), the driver keeps what that read
/// (`project::SpliceInputsRead`); the state compares it with what an application would read now: the splice settled
/// and on its enclosure as it is now, and the driver's measurements. The wizard's last step, the assistant's report
/// and the project check tell it with one text.
namespace korvel::app {

/// A part of what an application reads.
enum class SpliceInput : std::uint8_t { Elements, Measurements, Enclosure, Settings };

/// A setting or a side of an element that moved since the spliced responses were made, named in both languages.
struct MovedSpliceInput {
    SpliceInput input = SpliceInput::Settings; ///< The part of what an application reads that it belongs to.
    Phrase name;

    bool operator==(const MovedSpliceInput&) const = default;
};

struct SpliceAppliedState {
    std::size_t spliced = 0;          ///< The measurements that carry a spliced response.
    std::vector<SpliceInput> changed; ///< What differs from what the spliced responses were made from.
    /// Within those, the settings and the sides of elements that moved, where the responses' record tells them.
    std::vector<MovedSpliceInput> moved;

    /// Applied, and the spliced responses are what applying it now would give.
    bool holds() const { return spliced > 0 && changed.empty(); }
    bool stale() const { return spliced > 0 && !changed.empty(); }
};

/// The state of the driver's splice against `settled`, the splice as an application would take it now (resolved on
/// its enclosure and settled, as the wizard shows it). Responses spliced by a version that kept no record of what it
/// read are taken as they are: there is nothing to compare them with.
SpliceAppliedState splice_applied_state(const project::SpliceProject& settled, const project::Driver& driver);

/// The same for the project's driver, its splice resolved and settled here with curves from `cache`.
SpliceAppliedState splice_applied_state(const project::Project& project, std::size_t driver_index, SpliceCache& cache);

/// What the driver's measurements hold of its splice.
enum class SplicedAs : std::uint8_t {
    Raw,     ///< None is spliced.
    Applied, ///< Spliced with the splice as it stands.
    Stale,   ///< Spliced with what has changed since; the splice as it stands can be applied again.
    Kept,    ///< Spliced; the splice as it stands cannot be applied again, so they stay as they are.
};

struct SpliceStateLine {
    SplicedAs as = SplicedAs::Raw;
    Phrase text;
    SpliceMessageKind kind = SpliceMessageKind::Info;
};

/// The state for a window that draws it in every frame: told again without reading the inputs while the splice, the
/// driver's measurements (their captures by buffer, their directions and rate) and what their splicing read are as
/// they were when it was last told.
class ShownSpliceState {
public:
    const SpliceAppliedState& of(const project::SpliceProject& settled, const project::Driver& driver);

    /// The state's line (`splice_state_line`) for the project's driver, its splice `settled` as `of` takes it; whether
    /// it can be applied is asked again only when the state is.
    const SpliceStateLine& line(const project::Project& project, std::size_t driver_index,
                                const project::SpliceProject& settled);

    /// Whether the splice can be applied (`check_splice_applicable`), as `line` last asked it.
    const PhraseStatus& applicable() const { return applicable_; }

private:
    struct Measurement {
        std::uint64_t capture = 0; ///< The raw response's buffer.
        std::uint64_t spliced = 0; ///< The spliced response's buffer.
        std::pair<double, double> direction;
        bool operator==(const Measurement&) const = default;
    };
    struct Seen {
        project::SpliceProject splice;
        std::optional<project::SpliceInputsRead> read;
        std::size_t fs = 0;
        std::vector<Measurement> measurements;
        std::vector<project::Radiator> radiators; ///< Which the apply's rule reads on their enclosure.
        bool operator==(const Seen&) const = default;
    };
    static Seen seen(const project::SpliceProject& settled, const project::Driver& driver);

    std::optional<Seen> seen_;
    SpliceAppliedState state_;
    std::optional<SpliceStateLine> line_; ///< Of the state told last.
    PhraseStatus applicable_;
};

/// What to tell of spliced responses that no longer match the splice, and what to do; nothing while they match.
std::optional<std::string> splice_stale_text(const SpliceAppliedState& state);

/// The one line that tells what the measurements hold of the splice, for the wizard's last step, the impulse-response
/// window's card, the assistant's report and the project check alike: never the advice to apply again where
/// `applicable`, the verdict of `check_splice_applicable` on the splice as it stands, refuses it; then it says why.
SpliceStateLine splice_state_line(const SpliceAppliedState& state, const PhraseStatus& applicable);

} // namespace korvel::app
