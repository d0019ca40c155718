#pragma once

#include "model/ToolChoice.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lumenkite {

// Fetches one file of yt-dlp's release channel. The application fetches over
// HTTPS only, with the environment's proxy settings and the system's
// certificates.
//
// Threads: fetch() is called on the update's worker thread and blocks it
// until the file is whole or the fetch has failed.
class ReleaseFetcher {
public:
    enum class Failure {
        none,
        // No connection, a TLS failure, a connection dropped half-way.
        network,
        // The server answered with an error status (the detail names it).
        server,
        // The body is larger than the limit.
        tooLarge,
        // Writing the file failed for want of space.
        noSpace,
        // Writing the file failed otherwise.
        writeFailed,
        cancelled,
        timedOut,
    };
    struct Result {
        Failure failure = Failure::none;
        // What went wrong, in the words of the network layer; for the task
        // log only.
        std::string detail;
    };
    // Bytes received so far, and the whole size when the server said it.
    using Progress =
        std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

    virtual ~ReleaseFetcher() = default;
    // Writes the whole body of `url` to `destination` (a new file), following
    // redirects. A failed fetch may leave a partial file, which the caller
    // removes.
    virtual Result fetch(const std::string& url, const std::filesystem::path& destination,
                         std::uint64_t limit, std::chrono::seconds timeLimit, std::stop_token stop,
                         const Progress& progress) = 0;
};

// The SHA-256 of a file, computed by a well-kept library.
class FileDigest {
public:
    virtual ~FileDigest() = default;
    // Lower-case hexadecimal; nothing when the file cannot be read.
    virtual std::optional<std::string> sha256(const std::filesystem::path& file) = 0;
};

// Where a release comes from and who must have signed it.
struct ReleaseChannel {
    // The latest release, as JSON with its "tag_name".
    std::string latestURL;
    // The assets of release <tag> are at <downloadBase><tag>/<name>.
    std::string downloadBase;
    // "<owner>/<name>", for the lock lines of _update_spec.
    std::string repository;
    // A keyring (binary OpenPGP keys, as `gpg --dearmor` writes them) that
    // holds only the key that signs the release's SHA2-256SUMS.
    std::string keyring;
};

// One update of yt-dlp from the release channel: check, fetch, verify,
// prepare, make current. Nothing is made current unless every check holds;
// whatever happens, only a complete, verified copy ever appears under the
// data folder, in one rename.
class ToolUpdate {
public:
    enum class Step {
        checking,
        fetching,
        verifying,
        installing,
    };
    struct Progress {
        Step step = Step::checking;
        // The release's version, once known.
        std::string version;
        // Of the tool's download, in [0, 1], when known.
        std::optional<double> fraction;
    };

    enum class Outcome {
        updated,
        alreadyCurrent,
        locked,
        noNetwork,
        incomplete,
        badSignature,
        badChecksum,
        doesNotRun,
        solverNotReady,
        noSpace,
        cancelled,
        failed,
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        // The release's version, when known.
        std::string version;
        // The sentence the window shows.
        std::string message;
        // What the task log keeps of why.
        std::vector<std::string> logLines;
    };

    struct Services {
        ReleaseFetcher& fetcher;
        FileDigest& digest;
    };
    struct Places {
        // Holds Tools (task-host, the bundled yt-dlp, the deno launcher),
        // deno's binary and bundled cache, and the preparing script.
        std::filesystem::path resourceDirectory;
        // <XDG_DATA_HOME>/lumenkite.
        std::filesystem::path dataFolder;
    };

    // Runs the update on the calling thread (a worker), from the check to
    // the rename. `progress` is called on that thread at the start of every
    // step and as the tool's download goes. A stop request ends the update
    // at its next check or stops its current fetch or child at once; nothing
    // is made current after it.
    static Result run(const ReleaseChannel& channel, const Places& places, Services services,
                      std::stop_token stop, const std::function<void(const Progress&)>& progress);

    // The sentence of an outcome, for `version` where it names one.
    static std::string sentence(Outcome outcome, const std::string& version);
};

// The release channel's own answers, read on their own.
namespace release {

// The "tag_name" of the latest release's JSON.
std::optional<std::string> latestTag(std::string_view json);

// The hexadecimal SHA-256 that a SHA2-256SUMS file gives for `asset`
// ("<hex>  <name>" or "<hex> *<name>"), lower-case.
std::optional<std::string> checksumFor(std::string_view sums, std::string_view asset);

// The version a matching lock line of _update_spec limits this system to,
// or nothing when no line for `repository` matches `identifier` (yt-dlp's
// "<variant> <system identifier>"). A line whose pattern cannot be read
// counts as matching.
std::optional<std::string> lockedAt(std::string_view lockFile, std::string_view repository,
                                    std::string_view identifier);

} // namespace release

} // namespace lumenkite
