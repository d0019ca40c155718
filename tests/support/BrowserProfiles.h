#pragma once

// Test support: browsers' sign-in cookies where yt-dlp looks for them, in a
// home folder of the test's own, and the desktop keyring that guards the
// Chromium family's cookies. The profiles are written by
// browser_profiles.py, the keyring is served by secret_service.py.
// Failures are thrown as std::runtime_error.

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumenkite::testing {

// One host-only cookie for "/", not secure, valid for a year.
struct SignInCookie {
    std::string host;
    std::string name;
    std::string value;
};

// A site's page, kMembersSitePage, whose <video> plays a copy of
// Media::mp4(), written into `folder`, which it returns. Served by a
// LoopbackServer with a cookie, the page and the video are both behind the
// sign-in. yt-dlp's title for the video begins with kMembersSiteTitle.
inline constexpr const char* kMembersSitePage = "watch.html";
inline constexpr const char* kMembersSiteTitle = "会员视频";
const std::filesystem::path& writeMembersSite(const std::filesystem::path& folder);

// profiles.ini and one profile with cookies.sqlite, as Firefox keeps them,
// in `firefoxFolder` (such as ~/.mozilla/firefox).
void writeFirefoxProfile(const std::filesystem::path& firefoxFolder, const SignInCookie& cookie);

// How the Chromium family stores a cookie's value on Linux.
struct ChromiumEncryption {
    // Absent: "v10", the fixed key Chromium uses without a keyring. Present:
    // "v11" with the key made from this password.
    std::optional<std::string> keyringPassword{};
    // When set, the password is stored under this label (such as "Chromium
    // Safe Storage") in the Secret Service of DBUS_SESSION_BUS_ADDRESS.
    std::string keyringLabel{};
};

// Default/Cookies in `browserFolder` (such as ~/.config/chromium).
void writeChromiumProfile(const std::filesystem::path& browserFolder, const SignInCookie& cookie,
                          const ChromiumEncryption& encryption = {});

// A session bus of its own with GNOME Keyring's Secret Service on it, its
// login keyring under `home` and unlocked, until the object goes (or the
// test process dies).
class SecretService {
public:
    explicit SecretService(const std::filesystem::path& home);
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const { return child_.firstLine(); }

private:
    LifelineChild child_;
};

} // namespace lumenkite::testing
