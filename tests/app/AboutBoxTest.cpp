// The About box against the real tools of the build, and against tools that
// cannot answer: a missing or unrunnable program, one that fails, one that
// prints no version, one that never answers, and a missing launcher.

#include "app/AboutBox.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtWait.h"
#include "tests/support/RequireTools.h"

#include "process/ToolDirectory.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumenkite::app::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const QString kReading = QStringLiteral("正在读取…");

QString shown(const AboutBox& box, const char* name) {
    const auto* label = box.findChild<QLabel*>(QStringLiteral("version-") + QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

bool stillReading(const AboutBox& box) {
    return shown(box, "yt-dlp") == kReading || shown(box, "ffmpeg") == kReading ||
           shown(box, "deno") == kReading;
}

// The first word of what set-up wrote for a tool it placed ("<version> …").
std::string stampedVersion(const char* tool) {
    std::ifstream stamp(fs::path(LUMENKITE_TOOLS_CACHE) / (std::string(tool) + ".stamp"));
    std::string version;
    stamp >> version;
    return version;
}

// The version of a Debian package as its program prints it: without the epoch.
QString debianVersion(const QString& package) {
    QProcess query;
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), package});
    query.waitForFinished();
    const QString version = QString::fromUtf8(query.readAllStandardOutput());
    return version.section(QLatin1Char(':'), -1);
}

TEST(AboutBoxTest, ShowsWhatTheRealToolsReportWithoutWaitingForThem) {
    const fs::path tools = lumenkite::testing::builtToolDirectory();
    LUMENKITE_REQUIRE_TOOLS(toolsReady(tools), "the tools are not in " << tools);

    QWidget window;
    auto* button = new QPushButton(QStringLiteral("按钮"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();

    AboutBox box(tools, &window);
    box.show();
    // Opening the box has not waited for any tool.
    EXPECT_EQ(shown(box, "yt-dlp"), kReading);
    EXPECT_EQ(shown(box, "ffmpeg"), kReading);
    EXPECT_EQ(shown(box, "deno"), kReading);
    EXPECT_EQ(shown(box, "lumenkite"), QStringLiteral(LUMENKITE_EXPECTED_VERSION));
    EXPECT_EQ(shown(box, "qt"), QLatin1String(qVersion()));

    // The window takes a click while the tools are still being asked.
    bool clickedWhileReading = false;
    QTimer::singleShot(0, &window, [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        clickedWhileReading = stillReading(box);
    });
    ASSERT_TRUE(lumenkite::testing::waitUntil([&box] { return !stillReading(box); },
                                              std::chrono::seconds(60)))
        << "still reading after a minute";
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(clickedWhileReading);

    // yt-dlp's release is the upstream part of its Debian version.
    const std::string ytdlp = stampedVersion("yt-dlp");
    EXPECT_EQ(shown(box, "yt-dlp").toStdString(), ytdlp.substr(0, ytdlp.find('-')));
    EXPECT_EQ(shown(box, "deno").toStdString(), stampedVersion("deno"));
    EXPECT_EQ(shown(box, "ffmpeg"), debianVersion(QStringLiteral("ffmpeg")));
}

struct Unanswered {
    const char* what;
    // The deno of the Tools folder: a script with this body, a file that may
    // not be run, or nothing at all.
    enum class Deno { script, notExecutable, missing } deno;
    const char* body;
    bool withoutLauncher;
    // Long enough for a slow start (sanitizer builds, a busy machine), except
    // for the program that never answers.
    std::chrono::milliseconds timeLimit;
    const char* expectedStart;
    const char* expectedToolWords;
};

const Unanswered kUnanswered[] = {
    {"missing program", Unanswered::Deno::missing, "", false, AboutBox::kAnswerTimeLimit,
     "无法读取：找不到程序", "No such file or directory"},
    {"program that may not be run", Unanswered::Deno::notExecutable, "", false,
     AboutBox::kAnswerTimeLimit, "无法读取：程序无法运行", "Permission denied"},
    {"failing program", Unanswered::Deno::script,
     "echo 'deno 9.9.9' ; echo 'error: no version today' >&2; exit 3", false,
     AboutBox::kAnswerTimeLimit, "无法读取：程序以退出码 3 结束", "error: no version today"},
    {"program without a version", Unanswered::Deno::script, "echo 'Welcome!'", false,
     AboutBox::kAnswerTimeLimit, "无法读取：程序没有给出版本号", ""},
    {"program that never answers", Unanswered::Deno::script, "exec sleep 60", false,
     std::chrono::seconds(1), "无法读取：程序没有及时回答", ""},
    {"missing launcher", Unanswered::Deno::script, "echo 'deno 1.0.0'", true,
     AboutBox::kAnswerTimeLimit, "无法读取：无法启动 task-host", "execve: "},
};

TEST(AboutBoxTest, SaysWhyAToolCannotBeAsked) {
    const fs::path builtTools = lumenkite::testing::builtToolDirectory();
    for (const Unanswered& entry : kUnanswered) {
        SCOPED_TRACE(entry.what);
        lumenkite::testing::TempDir dir;
        const fs::path tools = dir.path() / "Tools";
        fs::create_directories(tools);
        if (!entry.withoutLauncher) {
            fs::copy_file(builtTools / "task-host", tools / "task-host");
        }
        switch (entry.deno) {
        case Unanswered::Deno::script:
            lumenkite::testing::writeExecutable(tools / "deno",
                                                std::string("#!/bin/sh\n") + entry.body + "\n");
            break;
        case Unanswered::Deno::notExecutable:
            lumenkite::testing::writeFile(tools / "deno", "#!/bin/sh\necho 'deno 1.0.0'\n");
            break;
        case Unanswered::Deno::missing:
            break;
        }

        AboutBox box(tools, nullptr, entry.timeLimit);
        box.show();
        ASSERT_TRUE(lumenkite::testing::waitUntil([&box] { return shown(box, "deno") != kReading; },
                                                  std::chrono::seconds(30)));
        const std::string text = shown(box, "deno").toStdString();
        EXPECT_THAT(text, StartsWith(entry.expectedStart));
        EXPECT_THAT(text, HasSubstr(entry.expectedToolWords));
        if (entry.withoutLauncher) {
            // The system's reason, in the words of Qt's catalogue the
            // application loaded (Chinese where it has them).
            EXPECT_THAT(text, HasSubstr(QCoreApplication::translate("QIODevice",
                                                                    "No such file or directory")
                                            .toStdString()));
        }
    }
}

} // namespace
} // namespace lumenkite::app::testing
