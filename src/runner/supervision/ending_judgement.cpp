#include "runner/supervision/ending_judgement.hpp"

#include <sys/wait.h>

#include <string>

#include "caserunner/support/text.hpp"
#include "runner/supervision/interruption.hpp"

namespace caserunner {

using support::concat;

// The cause of a worker's death: "signal SIGSEGV (11)", "exit(3)".
std::string death_cause(const Lane& lane, int status) {
    switch (lane.fault) {
        case Fault::Corrupt: return "bytes not its own on the runner's channel";
        case Fault::Closed: return "the runner's channel closed";
        case Fault::Damaged: return "the runner's descriptors closed or replaced";
        case Fault::Stopped: return concat("stopped by ", signal_text(lane.stopped_by));
        case Fault::None: break;
    }
    const std::optional<wire::Ending>& ending = lane.ended_how;
    if (ending && ending->signal > 0) return concat("signal ", signal_text(ending->signal));
    if (ending && ending->signal == 0) {
        if (ending->how == "quick_exit" && WIFEXITED(status))
            return concat(ending->how, "(", std::to_string(WEXITSTATUS(status)), ")");
        return ending->how;
    }
    if (WIFSIGNALED(status)) return concat("signal ", signal_text(WTERMSIG(status)));
    if (WIFEXITED(status)) return concat("status ", std::to_string(WEXITSTATUS(status)));
    return "an unknown cause";
}

// The same in the words of a failure note.
std::string death_note(const Lane& lane, int status) {
    switch (lane.fault) {
        case Fault::Corrupt:
            return "bytes the runner did not write reached its channel while the case ran (a write to a "
                   "descriptor the case does not own?)";
        case Fault::Closed:
            return "the channel of the process running the case closed while the case ran (a closed "
                   "descriptor, or exec)";
        case Fault::Damaged: return "the case closed or replaced a descriptor of the process running the cases";
        case Fault::Stopped:
            return concat("the process running the case was stopped by ", signal_text(lane.stopped_by));
        case Fault::None: break;
    }
    const std::string why = death_cause(lane, status);
    if (why.starts_with("signal ")) return concat("the process running the case was killed by ", why);
    if (why.starts_with("status ")) return concat("the process running the case ended with ", why);
    return concat("the case ended the process with ", why);
}

// The cases that may have brought the worker down, by what it shows.
std::vector<CaseId> death_candidates(Lane& lane, int status, std::span<const SelectedCase> cases,
                                     const std::vector<bool>& reported) {
    std::vector<CaseId> found;
    const CaseBoard& board = *lane.board;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kDamagedDescriptorsStatus) {
        for (const SelectedCase& selected : cases)
            if (!reported[selected.id] && board.state(selected.id) == CaseBoard::Suspect) found.push_back(selected.id);
        if (!found.empty()) {
            lane.fault = Fault::Damaged;
            return found;
        }
    }
    // Bytes on the channel that are not the runner's were written while
    // the cases it had shown as running ran; a case that started since
    // cannot have written them.
    if (lane.fault == Fault::Corrupt || lane.fault == Fault::Closed) {
        for (const auto& [id, start] : lane.running) found.push_back(id);
        return found;
    }
    // Otherwise the cases the worker had started and not finished, as it
    // marked them.
    for (const SelectedCase& selected : cases)
        if (!reported[selected.id] && board.state(selected.id) != CaseBoard::Waiting &&
            board.state(selected.id) != CaseBoard::Finished)
            found.push_back(selected.id);
    return found;
}

}  // namespace caserunner
