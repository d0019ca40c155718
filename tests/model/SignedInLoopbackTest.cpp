// Reading a browser's sign-in cookies, with the real yt-dlp, against a site
// on 127.0.0.1 that shows its page and its video only to a signed-in
// visitor. The browsers' profiles live in a home folder of the test's own.

#include "model/Model.h"
#include "tests/model/DesktopFakes.h"
#include "tests/model/ModelOnLoopback.h"
#include "tests/support/BrowserProfiles.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const testing::SignInCookie kCookie{"127.0.0.1", "lk_session", "signed-in-4f9c2a"};
constexpr const char* kForbidden = "HTTP Error 403: Forbidden";
constexpr const char* kKeyringLabel = "Chromium Safe Storage";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SignedIn : public testing::ModelOnLoopback {
protected:
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    void SetUp() override {
        // yt-dlp finds the browsers through these, and picks the keyring
        // from the desktop it believes it runs on: none here, and no bus,
        // until a test says otherwise.
        environment.set("HOME", home.path().string());
        environment.set("XDG_CONFIG_HOME", config().string());
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
              "KDE_FULL_SESSION", "KDE_SESSION_VERSION"}) {
            environment.unset(name);
        }
        environment.set("DBUS_SESSION_BUS_ADDRESS",
                        "unix:path=" + (home.path() / "no-bus").string());
        ModelOnLoopback::SetUp();
    }

    fs::path config() const { return home.path() / ".config"; }
    std::string address() const { return server.url(testing::kMembersSitePage); }

    // Under GNOME, with a session bus that serves the desktop keyring.
    void onGnomeWith(const testing::SecretService& keyring) {
        environment.set("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());
        environment.set("XDG_CURRENT_DESKTOP", "GNOME");
    }

    void parseFailing(BrowserSession browser) {
        model().setBrowser(browser);
        model().setInput(address());
        model().parse();
        ASSERT_TRUE(model().busy()) << model().error().value_or("");
        ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }, 150s));
        EXPECT_EQ(model().status(), "处理未完成");
        EXPECT_FALSE(model().info());
    }

    void download(BrowserSession browser) {
        model().setBrowser(browser);
        ASSERT_TRUE(model().canDownload());
        ASSERT_NO_FATAL_FAILURE(downloadToTheEnd());
    }

    // Parse and download each fail without the browser's cookies, with the
    // tool's own line, and succeed with them.
    void expectTheVideoOnlyWith(BrowserSession browser) {
        ASSERT_NO_FATAL_FAILURE(parseFailing(BrowserSession::none));
        EXPECT_THAT(model().error().value_or(""), StartsWith("ERROR: [generic]"));
        EXPECT_THAT(model().error().value_or(""), HasSubstr(kForbidden));

        model().setBrowser(browser);
        ASSERT_NO_FATAL_FAILURE(parse(address()));
        EXPECT_THAT(model().info()->title, StartsWith(testing::kMembersSiteTitle));

        // The media is behind the sign-in too.
        ASSERT_NO_FATAL_FAILURE(download(BrowserSession::none));
        EXPECT_EQ(model().status(), "处理未完成");
        EXPECT_THAT(model().error().value_or(""), HasSubstr(kForbidden));
        EXPECT_FALSE(model().savedFile());

        ASSERT_NO_FATAL_FAILURE(download(browser));
        ASSERT_TRUE(model().savedFile()) << model().status() << "\n"
                                         << model().error().value_or("") << "\n"
                                         << model().log();
        EXPECT_EQ(contents(*model().savedFile()),
                  contents(testing::Media::root() / testing::Media::mp4()));
    }

    // Declared first, so the variables are put back after the model and the
    // services have gone.
    testing::ScopedEnvironment environment;
    testing::TempDir home;
    testing::TempDir site;
    testing::TempDir downloads;
    testing::LoopbackServer server{testing::writeMembersSite(site.path()),
                                   {.cookie = kCookie.name + "=" + kCookie.value}};
    testing::DesktopModel subject{testing::builtResourceDirectory(), downloads.path()};
};

// Where each browser keeps its cookies on Linux, and how.
struct StoreCase {
    const char* name;
    BrowserSession browser;
    void (*write)(const fs::path& home);
};

std::ostream& operator<<(std::ostream& out, const StoreCase& c) {
    return out << c.name;
}

const StoreCase kStores[] = {
    {"FirefoxClassic", BrowserSession::firefox,
     [](const fs::path& home) { writeFirefoxProfile(home / ".mozilla/firefox", kCookie); }},
    {"FirefoxSnap", BrowserSession::firefox,
     [](const fs::path& home) {
         writeFirefoxProfile(home / "snap/firefox/common/.mozilla/firefox", kCookie);
     }},
    // Chromium without a keyring encrypts with a fixed key ("v10").
    {"ChromiumWithoutKeyring", BrowserSession::chromium,
     [](const fs::path& home) { writeChromiumProfile(home / ".config/chromium", kCookie); }},
    {"ChromeWithoutKeyring", BrowserSession::chrome,
     [](const fs::path& home) { writeChromiumProfile(home / ".config/google-chrome", kCookie); }},
};

class SignedInWithStore : public SignedIn, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(SignedInWithStore, ParseAndDownloadSucceedOnlyWithTheBrowserChosen) {
    GetParam().write(home.path());
    expectTheVideoOnlyWith(GetParam().browser);
}

INSTANTIATE_TEST_SUITE_P(Browsers, SignedInWithStore, ::testing::ValuesIn(kStores),
                         [](const auto& p) { return std::string(p.param.name); });

// Under GNOME, Chromium's key ("v11") is a password in the desktop keyring.
TEST_F(SignedIn, ChromiumCookiesGuardedByTheDesktopKeyring) {
    const testing::SecretService keyring(home.path());
    onGnomeWith(keyring);
    writeChromiumProfile(
        config() / "chromium", kCookie,
        {.keyringPassword = "Zq7-keyring-password", .keyringLabel = kKeyringLabel});
    expectTheVideoOnlyWith(BrowserSession::chromium);
}

// A browser chosen but absent from this computer: the tool's line, then
// what it means, in Chinese and naming the browser.
struct MissingCase {
    BrowserSession browser;
    const char* toolLine;
    const char* sentence;
};

TEST_F(SignedIn, ABrowserWithoutAProfileHereIsNamedInChinese) {
    const MissingCase cases[] = {
        {BrowserSession::firefox, "ERROR: could not find firefox cookies database",
         "没有找到 Firefox 的登录信息：这台电脑上没有 Firefox 的用户资料。请先用 Firefox "
         "登录该网站，或改选其他浏览器。"},
        {BrowserSession::chromium, "ERROR: could not find chromium cookies database",
         "没有找到 Chromium 的登录信息：这台电脑上没有 Chromium 的用户资料。请先用 Chromium "
         "登录该网站，或改选其他浏览器。"},
        {BrowserSession::edge, "ERROR: could not find edge cookies database",
         "没有找到 Edge 的登录信息：这台电脑上没有 Edge 的用户资料。请先用 Edge "
         "登录该网站，或改选其他浏览器。"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.toolLine);
        ASSERT_NO_FATAL_FAILURE(parseFailing(c.browser));
        const std::string error = model().error().value_or("");
        EXPECT_THAT(error, StartsWith(c.toolLine));
        const std::size_t lineEnd = error.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        EXPECT_THAT(error.substr(lineEnd + 1), StartsWith(c.sentence));
        EXPECT_THAT(error, HasSubstr("\n请检查视频是否公开"));
    }
}

// Chromium's cookies are there but their key is not to be had.
TEST_F(SignedIn, AKeyringOutOfReachIsExplainedInChinese) {
    const std::string sentence =
        "\n无法解密 Chromium 的登录信息：它由系统密钥环保护，而密钥环不可用或"
        "未解锁。请登录桌面并解锁密钥环后重试，或改选其他浏览器。";
    writeChromiumProfile(config() / "chromium", kCookie, {.keyringPassword = "not-at-hand"});
    {
        SCOPED_TRACE("a desktop without a keyring");
        ASSERT_NO_FATAL_FAILURE(parseFailing(BrowserSession::chromium));
        EXPECT_THAT(model().error().value_or(""), HasSubstr(kForbidden));
        EXPECT_THAT(model().error().value_or(""), HasSubstr(sentence));
    }
    {
        SCOPED_TRACE("a keyring without the browser's key");
        const testing::SecretService keyring(home.path());
        onGnomeWith(keyring);
        ASSERT_NO_FATAL_FAILURE(parseFailing(BrowserSession::chromium));
        EXPECT_THAT(model().error().value_or(""), HasSubstr(kForbidden));
        EXPECT_THAT(model().error().value_or(""), HasSubstr(sentence));
    }
}

} // namespace
} // namespace lumenkite
