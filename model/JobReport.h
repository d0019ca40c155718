#pragma once

#include "commands/Options.h"
#include "model/JobWorkers.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumenkite {

// What the model found on disk when a job ended.
struct JobFindings {
    // The disk of the run folder has (next to) no room left.
    bool diskFull = false;
    // The run folder was still empty and has been removed.
    bool runFolderRemoved = false;
};

// What the model shows for a job that did not succeed: cancelled (by the
// user or by its time limit), stopped because a line of its output passed
// the size limit, ended with a non-zero exit status, or never started. A job
// that succeeded is reported by its flow instead.
struct JobReport {
    std::string status;
    std::optional<std::string> error;
    // A cancelled job clears the progress bar; a failed one leaves it as the
    // download showed it last. (The transfer text goes with every job that
    // ends here: the model clears it.)
    bool clearsProgress = false;
    // A line for the task log: where a cancelled download left its
    // unfinished files, or that its empty folder was removed.
    std::optional<std::string> logLine;
    using Findings = JobFindings;

    // Nothing for a run that succeeded: not cancelled, output within the size
    // limit, exit status 0. `runFolder` is the download's folder, when the
    // job is a download.
    //
    // A cancel counts before the size limit: when both stopped a run, the
    // user asked for what happened. A run stopped by the size limit failed
    // with a message of its own, whatever its exit status.
    //
    // A run that could not start names the launcher, then the system's
    // account of why.
    //
    // A failed run's error is the last retained line that contains "ERROR:"
    // (case-sensitive), cut to 1000 characters, or a fixed text when there is
    // none, followed by a hint about public videos, the network and signing
    // in.
    //
    // `browser` is whose cookies the run read. When yt-dlp found no cookie
    // store of that browser, or could not decrypt its cookies for want of
    // the desktop's keyring, a sentence in Chinese that names the browser
    // and says what to do stands between the tool's line and the hint.
    // Otherwise, when the tool's line shows a cause the user can act on (no
    // space, no permission, the site refusing, a missing page, too many
    // requests, a format not offered, a sign-in, a private, removed or
    // region-blocked video, no network, a failed merge), a sentence for that
    // cause stands there. A full disk (`findings.diskFull`) explains a
    // failed post-processing step whose line says only that it failed.
    //
    // A line that carries carriage returns (yt-dlp redrawing its progress)
    // is shown from its last one on. A run that a signal from outside ended
    // is said to have been ended, with no hint about the site.
    //
    // A cancelled download whose empty folder was removed
    // (`findings.runFolderRemoved`) says so instead of keeping files.
    static std::optional<JobReport> of(const JobOutcome& outcome,
                                       const std::optional<std::filesystem::path>& runFolder,
                                       BrowserSession browser = BrowserSession::none,
                                       const Findings& findings = {});
};

} // namespace lumenkite
