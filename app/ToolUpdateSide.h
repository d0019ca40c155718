#pragma once

// The Qt side of the update of yt-dlp: fetching the release channel over
// HTTPS and hashing what came, for model/ToolUpdate.h.

#include "model/Desktop.h"

namespace lumenkite {

// Fetches with QNetworkAccessManager on the calling (worker) thread, in an
// event loop of its own. HTTPS only, verified against the system's
// certificates (Qt's default configuration; no error is ever ignored), and
// no redirect to a less safe scheme. The proxy is the environment's:
// Debian's Qt asks libproxy, which reads https_proxy and no_proxy (and the
// desktop's proxy settings where it has a module for them).
class QtReleaseFetcher final : public ReleaseFetcher {
public:
    // With `loopbackHTTP`, plain http to 127.0.0.1 is taken as well: the
    // tests' release server. The application never sets it.
    explicit QtReleaseFetcher(bool loopbackHTTP = false);
    Result fetch(const std::string& url, const std::filesystem::path& destination,
                 std::uint64_t limit, std::chrono::seconds timeLimit, std::stop_token stop,
                 const Progress& progress) override;

private:
    bool loopbackHTTP_;
};

// SHA-256 with QCryptographicHash.
class QtFileDigest final : public FileDigest {
public:
    std::optional<std::string> sha256(const std::filesystem::path& file) override;
};

// yt-dlp's stable release channel on GitHub, and the release key compiled
// into the application.
ReleaseChannel ytDlpReleaseChannel();

// <XDG_DATA_HOME>/lumenkite (by default ~/.local/share/lumenkite): where a
// verified newer yt-dlp is kept.
std::filesystem::path userDataFolder();

// Fills what the model needs to update yt-dlp: the data folder, the
// channel, the fetcher and the digest.
void addToolUpdate(ModelDependencies& dependencies);

} // namespace lumenkite
