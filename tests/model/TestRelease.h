#pragma once

// Test support: a yt-dlp release made for the test from the bundled zipapp,
// laid out as its channel serves it (see make_release.py), to be served on
// 127.0.0.1 by a LoopbackServer.

#include <filesystem>
#include <string>

namespace lumenkite::testing {

struct TestRelease {
    std::filesystem::path root;
    std::string version;

    // The folder to serve: repos/yt-dlp/yt-dlp/releases/latest and
    // download/<version>/{yt-dlp,SHA2-256SUMS,SHA2-256SUMS.sig,_update_spec}.
    std::filesystem::path served() const { return root / "release"; }
    // A keyring holding only the key that signed the sums.
    std::string keyring() const;
    // The sums signed by another key of the same GnuPG home.
    std::filesystem::path otherSignature() const { return root / "other.sig"; }
    // The private GnuPG home with both keys ("release@example.invalid",
    // "other@example.invalid").
    std::filesystem::path gnupgHome() const { return root / "gnupg"; }

    // The release of `version`, made once per process (and per kind): the
    // bundled zipapp with `version` stamped in. With `brokenSolver`, its
    // challenge solver names an npm package version that no cache holds.
    // Safe from several threads.
    static const TestRelease& of(const std::string& version, bool brokenSolver = false);
};

// The bundled yt-dlp's version, or empty when the build has none.
std::string bundledVersion();

// The version the tests' releases carry: one above the bundled copy, as a
// second release on its day is numbered.
std::string newerVersion();

// The whole contents of a file.
std::string readText(const std::filesystem::path& file);

} // namespace lumenkite::testing
