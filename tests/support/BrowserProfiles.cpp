/*
 * Builds command lines for the Python profile-writer and keyring scripts and runs them as
 * children, and writes a static page beside a copy of the test clip. The profile writers run
 * through runToCompletion, which blocks and throws with their output unless they exit 0.
 * SecretService instead keeps its script alive as a LifelineChild, whose first printed line is the
 * bus address, and stops it when the object is destroyed.
 */
#include "tests/support/BrowserProfiles.h"

#include "tests/support/Loopback.h"

#include <chrono>
#include <vector>

namespace lumenkite::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kProfileScript = LUMENKITE_BROWSER_PROFILES_SCRIPT;
constexpr const char* kSecretServiceScript = LUMENKITE_SECRET_SERVICE_SCRIPT;
constexpr auto kSecretServiceStartLimit = std::chrono::seconds(60);

std::vector<std::string> profileCommand(const char* browser, const std::filesystem::path& folder,
                                        const SignInCookie& cookie) {
    // python3 -I runs isolated, ignoring PYTHON* variables and the user site directory;
    // browser-specific flags are appended after these fixed positional arguments.
    return {kPython,         "-I",        kProfileScript, browser,
            folder.string(), cookie.host, cookie.name,    cookie.value};
}

} // namespace

const std::filesystem::path& writeMembersSite(const std::filesystem::path& folder) {
    // Media::mp4() generates the clip on first use, so it runs before the copy; copy_file with
    // default options throws when folder already holds clip.mp4.
    std::filesystem::copy_file(Media::root() / Media::mp4(), folder / "clip.mp4");
    writeFile(folder, kMembersSitePage,
              std::string("<!DOCTYPE html><html><head><title>") + kMembersSiteTitle +
                  "</title></head><body><video src=\"clip.mp4\" controls></video></body></html>");
    return folder;
}

void writeFirefoxProfile(const std::filesystem::path& firefoxFolder, const SignInCookie& cookie) {
    runToCompletion(profileCommand("firefox", firefoxFolder, cookie));
}

void writeChromiumProfile(const std::filesystem::path& browserFolder, const SignInCookie& cookie,
                          const ChromiumEncryption& encryption) {
    std::vector<std::string> argv = profileCommand("chromium", browserFolder, cookie);
    if (encryption.keyringPassword) {
        argv.insert(argv.end(), {"--v11", *encryption.keyringPassword});
        // The label is added only together with a password, since it says where that password is
        // stored.
        if (!encryption.keyringLabel.empty()) {
            argv.insert(argv.end(), {"--keyring", encryption.keyringLabel});
        }
    }
    runToCompletion(argv);
}

// Construction blocks until the script prints its first line, and throws when 60 seconds pass
// first or the script ends.
SecretService::SecretService(const std::filesystem::path& home)
    : child_({kPython, "-I", kSecretServiceScript, home.string()}, kSecretServiceStartLimit) {}

} // namespace lumenkite::testing
