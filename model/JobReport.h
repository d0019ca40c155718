#pragma once

#include "model/JobWorkers.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumenkite {

// What the model shows for a job that did not succeed: cancelled (by the
// user or by its time limit), stopped because a line of its output passed
// the size limit, ended with a non-zero exit status, or never started. A job
// that succeeded is reported by its flow instead.
struct JobReport {
    std::string status;
    std::optional<std::string> error;
    // A cancelled job clears the progress bar and the transfer text; a failed
    // one leaves what the download showed last.
    bool clearsProgress = false;
    // A line for the task log: where a cancelled download left its
    // unfinished files.
    std::optional<std::string> logLine;

    // Nothing for a run that succeeded: not cancelled, output within the size
    // limit, exit status 0. `runFolder` is the download's folder, when the
    // job is a download.
    //
    // A cancel counts before the size limit: when both stopped a run, the
    // user asked for what happened. A run stopped by the size limit failed
    // with a message of its own, whatever its exit status.
    //
    // A failed run's error is the last retained line that contains "ERROR:"
    // (case-sensitive), cut to 1000 characters, or a fixed text when there is
    // none, followed by a hint about public videos, the network and signing
    // in.
    static std::optional<JobReport> of(const JobOutcome& outcome,
                                       const std::optional<std::filesystem::path>& runFolder);
};

} // namespace lumenkite
