// What a screen reader speaks for the window's texts: the About box's
// versions read as their row's label together with the value shown beside
// it, and the texts that wrap (the status, a failure, a long title) read as
// the exact text, without the line breaks the label adds to show it.

#include "tests/app/AppTestSupport.h"

#include "app/AboutBox.h"

#include <QAccessible>
#include <QLabel>

#include <filesystem>
#include <string>

namespace lumenkite::app::testing {
namespace {

QString spokenName(QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node != nullptr ? node->text(QAccessible::Name) : QStringLiteral("<not accessible>");
}

TEST(SpokenTextTest, EachVersionInTheAboutBoxIsSpokenWithItsLabel) {
    // A Tools folder that does not exist: the tools' rows turn from
    // "正在读取…" to a sentence saying why they cannot be read.
    const lumenkite::testing::TempDir dir;
    AboutBox box(dir.path() / "no-tools");
    box.show();
    struct Row {
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {"lumenkite", "岚舟"}, {"yt-dlp", "yt-dlp"}, {"ffmpeg", "ffmpeg"},
        {"deno", "deno"},      {"qt", "Qt"},
    };
    const auto check = [&](const char* when) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", " + when);
            auto* value =
                box.findChild<QLabel*>(QStringLiteral("version-") + QLatin1String(row.name));
            ASSERT_NE(value, nullptr);
            const QString spoken = spokenName(value);
            EXPECT_TRUE(spoken.contains(QString::fromUtf8(row.label))) << spoken.toStdString();
            EXPECT_TRUE(spoken.contains(value->text()))
                << spoken.toStdString() << " lacks " << value->text().toStdString();
        }
    };
    check("while reading");
    ASSERT_TRUE(waitUntil([&] {
        return !box.findChild<QLabel*>(QStringLiteral("version-deno"))
                    ->text()
                    .startsWith(QStringLiteral("正在读取"));
    }));
    check("once answered");
}

using SpokenTextView = ViewFixture;

TEST_F(SpokenTextView, WrappedTextsAreSpokenExactlyAsTheModelHasThem) {
    const std::string longName = std::string(90 * 3, 'x') + "山间小路山间小路山间小路.mp4";
    const std::string status = "已保存：" + longName;
    const std::string error = "下载失败：" + std::string(400, 'e') + " 链接无法访问";
    const std::string title = std::string(600, 't') + " 标题";
    VideoInfo info;
    info.title = title;
    VideoModelTesting::setInfo(*model, info);
    VideoModelTesting::setStatus(*model, status);
    VideoModelTesting::setError(*model, error);
    settle();
    struct Case {
        const char* label;
        const std::string& text;
    };
    const Case cases[] = {{"statusLabel", status}, {"errorLabel", error}, {"titleLabel", title}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* label = find<QLabel>(c.label);
        ASSERT_TRUE(label->text().contains(QLatin1Char('\n'))) << "the text does not wrap";
        EXPECT_EQ(spokenName(label).toStdString(), c.text);
    }
    // A new text is spoken anew.
    VideoModelTesting::setStatus(*model, "已保存：短.mp4");
    settle();
    EXPECT_EQ(spokenName(find<QLabel>("statusLabel")).toStdString(), "已保存：短.mp4");
}

} // namespace
} // namespace lumenkite::app::testing
