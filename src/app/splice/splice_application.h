#pragma once

#include "app/splice/splice_applicable.h"
#include "app/splice/splice_application_work.h"
#include "app/splice/splice_edits.h"
#include "base/job.h"
#include "base/language.h"
#include "engine/splice_applications.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Applying a driver's splice away from the interface's thread: the work is taken from the driver as a copy, computed
/// on a thread of its own, handed over to the commit and put back by it in one move, so that no frame waits for the
/// 131,072-point transforms of every polar measurement, and no window or tool writes what was computed.
namespace korvel::app {

/// Takes a copy of the driver to apply its splice to, the copy's splice brought in line with the enclosure as it is
/// now and settled (`settle_splice`, its curves from `cache`), with the enclosure's solve when it is there now, else
/// with the edge model. Without a splice, or with a settled copy that `check_splice_applicable` refuses, nothing is
/// taken and the refusal says why, to `editor`. The project is left as it is.
PhraseResult<SpliceApplicationWork> take_splice_application(const project::Project& project, std::size_t driver_index,
                                                            SpliceCache& cache,
                                                            SpliceEditor editor = SpliceEditor::Wizard);

/// The same, with curves of its own.
PhraseResult<SpliceApplicationWork> take_splice_application(const project::Project& project, std::size_t driver_index,
                                                            SpliceEditor editor = SpliceEditor::Wizard);

/// Whether the driver's splice can be applied now, as `take_splice_application` judges it, or why not.
PhraseStatus splice_applicable_now(const project::Project& project, std::size_t driver_index, SpliceCache& cache,
                                   SpliceEditor editor);

/// Applies the splice to the copy's measurements. It waits for a solve that is under way: off the interface's thread
/// then.
void run_splice_application(SpliceApplicationWork& work, const StopToken* stop = nullptr);

/// Puts the spliced responses, `finalized` and the recipe's settled numbers they were applied with (the far-field
/// window, the transition band, the predicted level and offset) in place on the driver the work was taken from, and
/// records how the recipe was applied when it spliced something; or tells why it is dropped, and writes nothing: the
/// driver, its splice or the enclosure it follows changed since the work was taken. The measurements are marked changed
/// when a spliced response was written or emptied; the change it returns, reported, makes the whole one undo step. It
/// is none when nothing of the driver changed, as after an application that spliced nothing. The commit calls it for
/// what was handed over.
[[nodiscard]] SpliceLanding land_splice_application(project::Project& project, SpliceApplicationWork work);

/// The text for an application that was dropped.
std::string splice_application_dropped_text(SpliceApplicationDropped reason);

/// An application running on the thread "korvel-splice-apply"; destroying it stops the work and drops it, unless it
/// was handed over. From its start until the commit lands it, or it is dropped, a ticket of `under_way` is held, which
/// every read and export waits for.
class SpliceApplicationJob {
public:
    /// Starts applying the work taken (`take_splice_application`). `wake_up` asks for a frame once it has finished.
    void start(SpliceApplicationWork work, engine::SpliceApplications& under_way, const WakeUp& wake_up);

    bool running() const { return job_.active(); }

    /// Stops the work; nothing of it lands, unless it was handed over already. Nothing more is told of it.
    void cancel() {
        job_.abandon();
        ticket_.reset();
        landing_.reset();
    }

    /// Hands the work over to `landings` once it has finished, for the commit to land. Then, once, what became of it:
    /// what the commit's landing did, or why it was dropped, there, by an undo or a project put in place, or as the
    /// work failed. Nothing until then, or when no work runs.
    std::optional<SpliceLanding> poll(std::vector<FinishedSpliceApplication>& landings);

private:
    Job<SpliceApplicationWork> job_;
    engine::SpliceApplications::Ticket ticket_;
    /// Where the work handed over is told what became of it.
    std::shared_ptr<std::optional<SpliceLanding>> landing_;
};

} // namespace korvel::app
