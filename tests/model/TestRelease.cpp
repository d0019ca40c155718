/*
 * Builds throwaway yt-dlp releases for tests and caches them for the whole process. of() names
 * each release by its version plus "-broken" for a broken solver, for example
 * "2026.12.06.1-broken". The first call for a name runs make_release.py on the built yt-dlp into a
 * temporary folder that lives until the process exits. Later calls return the same object.
 * readText reads a whole file as bytes, and newerVersion appends ".1" to the bundled version.
 */
#include "tests/model/TestRelease.h"

#include "model/ToolChoice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lumenkite::testing {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TestRelease::keyring() const {
    return readText(root / "keyring.gpg");
}

const TestRelease& TestRelease::of(const std::string& version, bool brokenSolver) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TestRelease>> made;
    static TempDir dir;
    // One lock covers both the lookup and the script run. A second thread asking for the same name
    // therefore waits until the folder is finished instead of seeing a half-made release.
    const std::lock_guard lock(mutex);
    const std::string key = version + (brokenSolver ? "-broken" : "");
    auto& release = made[key];
    if (!release) {
        release = std::make_unique<TestRelease>(TestRelease{dir.path() / key, version});
        std::vector<std::string> argv{"/usr/bin/python3",
                                      "-I",
                                      LUMENKITE_SOURCE_DIR "/tests/model/make_release.py",
                                      (builtToolDirectory() / "yt-dlp").string(),
                                      release->root.string(),
                                      version};
        if (brokenSolver) {
            argv.emplace_back("--break-solver");
        }
        runToCompletion(argv);
    }
    return *release;
}

std::string bundledVersion() {
    const auto version = bundledYtDlpVersion(builtResourceDirectory());
    // Without a bundled version this gives an empty string, so newerVersion then returns only
    // ".1".
    return version ? version->text() : std::string();
}

std::string newerVersion() {
    return bundledVersion() + ".1";
}

} // namespace lumenkite::testing
