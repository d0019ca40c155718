// The window's content over a real model: texts, enabled rules, the player
// card, the task log and the coalesced refresh.

#include "tests/app/AppTestSupport.h"

#include "app/AddressCard.h"
#include "app/FittedLabel.h"
#include "app/OptionsRow.h"
#include "app/PlayerCard.h"
#include "app/StatusPanel.h"
#include "app/TaskLogPanel.h"

#include "commands/InputError.h"
#include "tests/support/Loopback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>
#include <functional>
#include <thread>

namespace lumenkite::app::testing {
namespace {

using namespace std::chrono_literals;
using lumenkite::testing::TempDir;

// The address every parse uses. The edit test expects only this address, trimmed or not, to keep
// downloading enabled once it has been parsed.
constexpr const char* kAddress = "https://video.example/watch?v=1";
// Metadata as the scripted yt-dlp prints it. A duration of 83 seconds shows as 1:23 next to the
// extractor name in the source line.
constexpr const char* kVideoJson =
    R"({"title":"山间小路","duration":83,"extractor":"generic","_type":"video"})";

// Every text the view shows, visible or not, from labels and buttons.
QStringList texts(const QWidget& root) {
    // Labels are collected before buttons, so callers only test whether a text is in the list,
    // never its position.
    QStringList result;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        result << label->text();
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        result << button->text();
    }
    return result;
}

// Inside the view's visible area as it is scrolled now.
bool inView(const QWidget& widget, const QAbstractScrollArea& view) {
    // The widget's whole rectangle, mapped into viewport coordinates, must fit. A widget that is
    // partly scrolled off counts as out of view.
    const QRect rect(widget.mapTo(view.viewport(), QPoint(0, 0)), widget.size());
    return view.viewport()->rect().contains(rect);
}

using ContentViewTest = ViewFixture;

TEST_F(ContentViewTest, StartScreenShowsTheInitialModel) {
    // Each text must match exactly after UTF-8 decoding, so one changed character or punctuation
    // mark fails only that entry.
    const QStringList shownTexts = texts(*view);
    for (const char* text :
         {"岚舟",
          "一个链接，把视频留在本机。",
          "Lumenkite / yt-dlp",
          "视频链接",
          "解析链接",
          "支持 yt-dlp 可解析的公开视频链接，例如 "
          "YouTube、腾讯视频、爱奇艺等；具体可用性以解析结果为准。",
          "浏览器登录状态",
          "可选；仅在手动选择后读取本机 Cookie，可能请求系统密钥环授权。",
          "清晰度上限",
          "保存位置",
          "取消",
          "下载视频",
          "下载并播放",
          "粘贴一个视频链接，开始解析。",
          "视频将在这里播放",
          "「下载并播放」会先获取完整视频，再在这里开始播放。",
          "播放",
          "在文件管理器中显示",
          "用其他播放器打开",
          "任务日志",
          "打开本次下载目录",
          "仅下载你有权保存的内容。不提供 DRM "
          "解密或付费权限绕过；登录、地区限制和站点变动可能导致解析失败。"
          "一次处理一个视频，暂不支持直播与播放列表。浏览器登录状态不会上传到本站。"}) {
        EXPECT_TRUE(shownTexts.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(find<QLineEdit>("addressField")->placeholderText(),
              QStringLiteral("https://www.youtube.com/watch?v=…"));

    // Before any parse, nothing about a video exists: the video row, download buttons, job
    // controls, errors and file actions are all off, and the placeholder carries the play-area
    // icon.
    EXPECT_FALSE(shown("videoDivider"));
    EXPECT_FALSE(shown("videoRow"));
    EXPECT_FALSE(find<QPushButton>("downloadButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("downloadAndPlayButton")->isEnabled());
    EXPECT_FALSE(shown("cancelButton"));
    EXPECT_FALSE(shown("spinner"));
    EXPECT_FALSE(shown("progressBar"));
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_FALSE(shown("transferLabel"));
    EXPECT_TRUE(shown("placeholder"));
    EXPECT_EQ(find<QLabel>("placeholderIcon")->property("icon").toString(), "playArea");
    EXPECT_FALSE(shown("fileActions"));
    EXPECT_FALSE(shown("logContent"));
    EXPECT_FALSE(find<QToolButton>("logToggle")->isChecked());
    // Quality starts at 1080p, and no browser login state is read by default.
    EXPECT_EQ(find<QComboBox>("qualityPicker")->currentText(), "1080p");
    EXPECT_EQ(find<QComboBox>("browserPicker")->currentText(), "不读取登录状态");
}

TEST_F(ContentViewTest, PickersListEveryOptionInOrder) {
    // Collects the item texts in index order, so the expectations below also pin the order of the
    // options.
    auto items = [](const QComboBox* box) {
        QStringList result;
        for (int i = 0; i < box->count(); ++i) {
            result << box->itemText(i);
        }
        return result;
    };
    EXPECT_EQ(items(find<QComboBox>("browserPicker")),
              (QStringList{"不读取登录状态", "Chrome", "Chromium", "Firefox", "Edge", "Brave",
                           "Opera", "Vivaldi"}));
    EXPECT_EQ(items(find<QComboBox>("qualityPicker")),
              (QStringList{"720p", "1080p", "最佳画质", "仅音频"}));
    EXPECT_EQ(items(find<QComboBox>("subtitlePicker")),
              (QStringList{"不下载", "中文", "英文", "中文和英文"}));
    EXPECT_EQ(find<QComboBox>("subtitlePicker")->accessibleName(), "字幕");
    // At the fixture's 980 by 780 size, the quality picker is 135 pixels wide.
    EXPECT_EQ(find<QComboBox>("qualityPicker")->width(), 135);
}

TEST_F(ContentViewTest, BlankAddressKeepsParseDisabledButReturnReportsIt) {
    auto* field = find<QLineEdit>("addressField");
    auto* parse = find<QPushButton>("parseButton");
    field->setFocus();
    // Three ASCII spaces are typed, then an ideographic space and a tab are committed. All of it
    // is whitespace, so the model stores it verbatim while the parse button stays disabled.
    QTest::keyClicks(field, "   ");
    commitText(field, QStringLiteral("\u3000\t"));
    settle();
    EXPECT_EQ(model->input(), "   \u3000\t");
    EXPECT_FALSE(parse->isEnabled());

    // Return still reaches the model even though the button is disabled. The model answers with
    // the invalid-address error instead of starting a job.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    const std::string invalid(errorDescription(InputError::invalidURL));
    EXPECT_EQ(model->error(), invalid);
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_EQ(find<QLabel>("errorLabel")->text().toStdString(), invalid);
    EXPECT_FALSE(model->busy());

    // One non-blank character is enough to enable the parse button; the address does not have to
    // be valid.
    commitText(field, QStringLiteral("x"));
    settle();
    EXPECT_TRUE(parse->isEnabled());
}

TEST_F(ContentViewTest, AddressFieldIsBoundBothWays) {
    auto* field = find<QLineEdit>("addressField");
    // Typed by an input method (Chinese), and set by automation, which only
    // fires textChanged.
    commitText(field, QStringLiteral("https://视频.example/观看"));
    // The model sees the committed text with no settle(), so binding from the field to the model
    // is immediate.
    EXPECT_EQ(model->input(), "https://视频.example/观看");
    field->setText(QString::fromUtf8(kAddress));
    EXPECT_EQ(model->input(), kAddress);

    // The model-to-field direction is read only after settle(), because the view applies model
    // changes in its refresh pass.
    model->setInput("https://other.example/v");
    settle();
    EXPECT_EQ(field->text(), "https://other.example/v");

    // Pickers too.
    find<QComboBox>("qualityPicker")->setCurrentIndex(2);
    // Index 2 in the quality list is 最佳画质, which maps to Quality::best.
    EXPECT_EQ(model->quality(), Quality::best);
    model->setBrowser(BrowserSession::firefox);
    settle();
    EXPECT_EQ(find<QComboBox>("browserPicker")->currentText(), "Firefox");
    model->setBrowser(BrowserSession::vivaldi);
    settle();
    EXPECT_EQ(find<QComboBox>("browserPicker")->currentText(), "Vivaldi");
    // Index 4 in the browser list, after 不读取登录状态, Chrome, Chromium and Firefox, is Edge.
    find<QComboBox>("browserPicker")->setCurrentIndex(4);
    EXPECT_EQ(model->browser(), BrowserSession::edge);
}

TEST_F(ContentViewTest, RunningJobDisablesTheControlsUntilCancelled) {
    find<QLineEdit>("addressField")->setText(QString::fromUtf8(kAddress));
    settle();
    // The fixture's default running tool keeps the parse job alive until it is cancelled.
    QTest::mouseClick(find<QPushButton>("parseButton"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->busy());

    // While a job runs, every control that would start or change a job is disabled, including the
    // download buttons.
    for (const char* name : {"addressField", "parseButton", "browserPicker", "qualityPicker",
                             "folderButton", "downloadButton", "downloadAndPlayButton"}) {
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(shown("cancelButton"));
    EXPECT_TRUE(find<QWidget>("cancelButton")->isEnabled());
    EXPECT_TRUE(shown("spinner"));
    EXPECT_TRUE(shown("progressBar"));
    // A QProgressBar maximum of 0 shows a busy indicator. It is used while the model reports no
    // progress.
    EXPECT_EQ(find<QProgressBar>("progressBar")->maximum(), 0) << "indeterminate without progress";

    // The model's status changes to the cancelling text synchronously on the click. The label
    // follows only after settle().
    QTest::mouseClick(find<QPushButton>("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(model->status(), "正在取消…");
    settle();
    EXPECT_EQ(find<QLabel>("statusLabel")->text(), "正在取消…");

    // The job ends on a later turn of the event loop, so the test waits before checking the
    // cancelled state.
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    EXPECT_EQ(find<QLabel>("statusLabel")->text(), "已取消");
    EXPECT_FALSE(shown("cancelButton"));
    EXPECT_FALSE(shown("progressBar"));
    // The download buttons are left out here because no video was parsed, so they stay disabled.
    for (const char* name :
         {"addressField", "parseButton", "browserPicker", "qualityPicker", "folderButton"}) {
        EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
    }
}

TEST_F(ContentViewTest, KeyboardFocusFollowsTheJobWithoutMovingTheView) {
    useRunningTool();
    // Focus checks need an active window; otherwise hasFocus() reports false.
    QApplication::setActiveWindow(view.get());
    auto* field = find<QLineEdit>("addressField");
    field->setFocus();
    QTest::keyClicks(field, QString::fromUtf8(kAddress));
    settle();
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_TRUE(model->busy());
    // The disabled field would otherwise hand the keyboard to the next
    // enabled control far below, and the view would scroll to it.
    auto* cancel = find<QPushButton>("cancelButton");
    // Focus moves to the cancel button, and the scroll position stays at the top.
    EXPECT_TRUE(cancel->hasFocus());
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    // Space activates the focused push button, which cancels the job.
    QTest::keyClick(cancel, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    EXPECT_EQ(model->status(), "已取消");
    EXPECT_TRUE(field->hasFocus()) << "the keyboard returns to where the user left it";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

// Return in the address field parses; after a parse that succeeded the
// keyboard is on "下载并播放", the default button, so the next Return starts
// the download that plays. After a failed parse it is back in the field.
TEST_F(ContentViewTest, AfterAParseReturnGoesOnToDownloadAndPlay) {
    // Choosing a temporary folder first lets the final download write into it. That download's run
    // folder is then checked to sit directly inside it.
    TempDir dir;
    chooser->answer = dir.path();
    model->chooseFolder();
    QApplication::setActiveWindow(view.get());
    auto* field = find<QLineEdit>("addressField");
    auto* downloadAndPlay = find<QPushButton>("downloadAndPlayButton");
    // Each case parses with Return, then checks where focus lands and whether download-and-play
    // became the default button.
    struct Case {
        const char* name;
        bool parses;
        const char* keyboardOn;
    };
    const Case cases[] = {{"parsed", true, "downloadAndPlayButton"},
                          {"refused", false, "addressField"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parses) {
            useVideoTool(kVideoJson);
        } else {
            // An error line with exit code 1 makes the parse fail, so no video info is set.
            tools.scenario("default", {"ERROR: [generic] Unable to download webpage"}, 1);
        }
        // Focus is put back on the field before each case, because the parsed case leaves it on
        // the button.
        field->setFocus(Qt::MouseFocusReason);
        field->setText(QString::fromUtf8(kAddress));
        QTest::keyClick(field, Qt::Key_Return);
        // busy() is already true right after the key click, so Return starts the job
        // synchronously.
        ASSERT_TRUE(model->busy());
        ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
        settle();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.keyboardOn);
        EXPECT_EQ(downloadAndPlay->isDefault(), c.parses);
    }

    // After the refused case, focus is in the field. One more successful parse puts focus on
    // download-and-play for the final Return.
    useVideoTool(kVideoJson);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    ASSERT_TRUE(downloadAndPlay->hasFocus());
    // Return on the default button starts a download job. runFolder() is then set, and its parent
    // is the chosen folder.
    QTest::keyClick(downloadAndPlay, Qt::Key_Return);
    EXPECT_TRUE(model->busy()) << model->error().value_or("");
    ASSERT_TRUE(model->runFolder().has_value()) << "no download started";
    EXPECT_EQ(model->runFolder()->parent_path(), dir.path());
}

TEST_F(ContentViewTest, CtrlLTakesTheKeyboardToTheAddressAndSelectsIt) {
    QApplication::setActiveWindow(view.get());
    auto* field = find<QLineEdit>("addressField");
    field->setText(QString::fromUtf8(kAddress));
    auto* quality = find<QComboBox>("qualityPicker");
    // With focus on the picker, Ctrl+L has to pull focus over from another control, not just act
    // inside the field.
    quality->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(quality->hasFocus());

    QTest::keyClick(quality, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QString::fromUtf8(kAddress));

    // Pressed again in the field, it selects the whole address again.
    field->setCursorPosition(3);
    QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QString::fromUtf8(kAddress));
}

// Parse, download and their ends, all from the keyboard in the smallest
// window: the view never moves the header out of sight.
TEST_F(ContentViewTest, JobsStartedFromTheKeyboardKeepTheHeaderInView) {
    TempDir dir;
    chooser->answer = dir.path();
    model->chooseFolder();
    // At 840 by 600 the content can be taller than the viewport, so a focus change could scroll
    // the header away.
    view->resize(840, 600);
    QApplication::setActiveWindow(view.get());
    useVideoTool(kVideoJson);
    auto* header = find<QWidget>("header");
    auto* field = find<QLineEdit>("addressField");
    field->setFocus(Qt::TabFocusReason);
    field->setText(QString::fromUtf8(kAddress));
    settle();

    // A quick stand-in may have ended its job by the time the view is
    // looked at, so the jobs that ran are counted as they start.
    int jobsStarted = 0;
    bool wasBusy = false;
    // Each notification compares busy() with the previous value, and only a change from false to
    // true counts. Repeated notifications during one job therefore add nothing. The handle is kept
    // in counting until the test ends.
    const auto counting = model->observe([&] {
        jobsStarted += (model->busy() && !wasBusy) ? 1 : 0;
        wasBusy = model->busy();
    });
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(inView(*header, *view)) << "parse started";
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    ASSERT_EQ(jobsStarted, 1) << "Return did not parse";
    EXPECT_TRUE(inView(*header, *view)) << "parse ended";

    // After a successful parse, focus is on download-and-play, so Return there starts the
    // download, which is the second job.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(inView(*header, *view)) << "download started";
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    ASSERT_EQ(jobsStarted, 2) << "the download did not start";
    EXPECT_TRUE(inView(*header, *view)) << "download ended";
}

TEST_F(ContentViewTest, OpeningTheTaskLogBringsItIntoView) {
    // A video, a saved file and thirty log lines give the log panel real content and the
    // open-folder button. The log itself starts closed.
    VideoModelTesting::setInfo(
        *model,
        VideoInfo{"山间小路", 83.0, std::string("generic"), std::nullopt, std::nullopt, {}, {}});
    VideoModelTesting::setSavedFile(*model, std::filesystem::path(kDownloads) / "山间小路.mp4");
    for (int i = 0; i < 30; ++i) {
        model->appendLog("[download] 第 " + std::to_string(i) + " 行");
    }
    settle();
    // Before the toggle, the view is at the top.
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);

    // Opening the log must scroll the view so that both the log and the open-folder button are
    // fully visible.
    QTest::mouseClick(find<QToolButton>("logToggle"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(inView(*find<QWidget>("logView"), *view));
    EXPECT_TRUE(inView(*find<QWidget>("openFolderButton"), *view));
}

// A drag and drop as Qt delivers it: to the widget under the point, or the
// nearest of its parents that takes drops. True when the drop was taken.
bool dropOn(QWidget& target, const QMimeData& data) {
    QWidget* taker = &target;
    while (taker != nullptr && !taker->acceptDrops()) {
        taker = taker->parentWidget();
    }
    if (taker == nullptr) {
        return false;
    }
    // The drop point is the target's centre, mapped into the coordinates of the widget that takes
    // the drop.
    const QPointF at = target.mapTo(taker, QPointF(target.width() / 2.0, target.height() / 2.0));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(taker, &enter);
    // A rejected enter event ends the drag, so no drop event is sent.
    if (!enter.isAccepted()) {
        return false;
    }
    // The drop carries the action the enter handler chose, and its acceptance is the result.
    QDropEvent drop(at, enter.dropAction(), &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(taker, &drop);
    return drop.isAccepted();
}

// A link dropped anywhere on the window replaces the whole address, never
// lands inside the old one, and waits for the user to parse it.
TEST_F(ContentViewTest, ADroppedLinkReplacesTheAddress) {
    constexpr const char* kOld = "https://video.example/watch?v=old";
    constexpr const char* kNew = "https://video.example/watch?v=new";
    // The open log makes logView a visible target, and the saved file makes the file actions
    // shown.
    VideoModelTesting::setSavedFile(*model, std::filesystem::path(kDownloads) / "山间小路.mp4");
    model->setShowLog(true);
    struct Case {
        const char* name;
        const char* target;
        bool asUrl; // a browser's link, else plain text
    };
    // The targets cover the field itself and other regions, whose drops reach whichever ancestor
    // accepts them. Plain text and URL drops are both used.
    const Case cases[] = {
        {"on the address field", "addressField", true},
        {"text on the address field", "addressField", false},
        {"on the header", "header", true},
        {"on the player card", "placeholder", false},
        {"on the task log", "logView", true},
        {"on the footer", "footerNote", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* field = find<QLineEdit>("addressField");
        field->setText(QString::fromUtf8(kOld));
        // The cursor sits inside the old address. A field that inserted the dropped text would
        // splice the link in at position 10, and the text check would catch it.
        field->setCursorPosition(10);
        settle();
        QMimeData data;
        if (c.asUrl) {
            data.setUrls({QUrl(QString::fromUtf8(kNew))});
        } else {
            data.setText(QString::fromUtf8(kNew));
        }
        EXPECT_TRUE(dropOn(*find<QWidget>(c.target), data));
        settle();
        EXPECT_EQ(field->text(), QString::fromUtf8(kNew));
        EXPECT_EQ(model->input(), kNew);
        EXPECT_FALSE(model->busy()) << "a drop does not parse";
        // Focus moves to the field so that the next Return parses the dropped link.
        EXPECT_TRUE(field->hasFocus()) << "Return parses next";
    }
}

TEST_F(ContentViewTest, ADropIsRefusedWhileAJobRunsOrWithoutALink) {
    useRunningTool();
    auto* field = find<QLineEdit>("addressField");
    field->setText(QString::fromUtf8(kAddress));
    settle();
    QMimeData nothing;
    // Image data with no text or URL is refused even while the model is idle.
    nothing.setImageData(QColor(Qt::red));
    EXPECT_FALSE(dropOn(*find<QWidget>("header"), nothing));

    // While the parse runs, a link is refused both on the header and directly on the field. The
    // address stays as it was.
    model->parse();
    settle();
    ASSERT_TRUE(model->busy());
    QMimeData link;
    link.setText(QStringLiteral("https://video.example/watch?v=other"));
    EXPECT_FALSE(dropOn(*find<QWidget>("header"), link));
    EXPECT_FALSE(dropOn(*field, link));
    settle();
    EXPECT_EQ(field->text(), QString::fromUtf8(kAddress));
    EXPECT_EQ(model->input(), kAddress);
}

TEST_F(ContentViewTest, DownloadButtonsFollowCanDownloadThroughEdits) {
    useVideoTool(kVideoJson);
    auto* field = find<QLineEdit>("addressField");
    auto* download = find<QPushButton>("downloadButton");
    auto* downloadAndPlay = find<QPushButton>("downloadAndPlayButton");
    // Return parses kAddress with the video tool, which prints kVideoJson and succeeds.
    field->setText(QString::fromUtf8(kAddress));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    ASSERT_TRUE(model->info().has_value()) << model->error().value_or("");

    EXPECT_TRUE(shown("videoDivider"));
    EXPECT_TRUE(shown("videoRow"));
    EXPECT_EQ(find<QLabel>("titleLabel")->text(), "山间小路");
    // Extractor generic and 83 seconds give the source line generic · 1:23.
    EXPECT_EQ(find<QLabel>("sourceLabel")->text(), "generic · 1:23");

    struct Edit {
        const char* text;
        bool enabled;
    };
    // Downloading stays enabled only while the input, once surrounding whitespace is trimmed,
    // equals the parsed address. Another address or a non-address disables it. Going back to the
    // parsed address enables it again without a new parse.
    const Edit edits[] = {
        {kAddress, true},          {"https://video.example/watch?v=2", false},
        {"not an address", false}, {"  https://video.example/watch?v=1 \n", true},
        {kAddress, true},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.text);
        field->setText(QString::fromUtf8(edit.text));
        settle();
        EXPECT_EQ(download->isEnabled(), edit.enabled);
        EXPECT_EQ(downloadAndPlay->isEnabled(), edit.enabled);
    }
}

TEST_F(ContentViewTest, SourceLineNamesTheExtractorOrVideo) {
    struct Case {
        std::optional<std::string> extractor;
        std::optional<double> duration;
        const char* expected;
    };
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so it shows as 1:02:05. Without an
    // extractor the line shows 视频, and without a duration it shows 时长未知.
    const Case cases[] = {
        {"youtube", 3725, "youtube · 1:02:05"},
        {std::nullopt, 59, "视频 · 0:59"},
        {std::nullopt, std::nullopt, "视频 · 时长未知"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VideoModelTesting::setInfo(
            *model, VideoInfo{"标题", c.duration, c.extractor, std::nullopt, std::nullopt, {}, {}});
        settle();
        EXPECT_EQ(find<QLabel>("sourceLabel")->text(), QString::fromUtf8(c.expected));
    }
    // Clearing the info hides the video divider and the video row again.
    VideoModelTesting::setInfo(*model, std::nullopt);
    settle();
    EXPECT_FALSE(shown("videoDivider"));
    EXPECT_FALSE(shown("videoRow"));
}

TEST_F(ContentViewTest, StatusAreaFollowsBusyProgressAndTransfer) {
    struct Case {
        const char* name;
        bool busy;
        std::optional<double> progress;
        std::string transfer;
        bool bar;
        int maximum; // 0: indeterminate
        int value;
    };
    // The bar shows only while busy, so a finished progress of 1.0 stays hidden when idle. A
    // progress of 0.42 sets a range of 0 to 1000 with the value 420.
    const Case cases[] = {
        {"finished download keeps its progress", false, 1.0, "", false, 0, 0},
        {"idle without progress", false, std::nullopt, "", false, 0, 0},
        {"busy without progress", true, std::nullopt, "", true, 0, 0},
        {"busy with progress", true, 0.42, "2.00MiB/s · 剩余 00:05", true, 1000, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoModelTesting::setBusy(*model, c.busy);
        VideoModelTesting::setProgress(*model, c.progress);
        VideoModelTesting::setTransfer(*model, c.transfer);
        settle();
        EXPECT_EQ(shown("progressBar"), c.bar);
        EXPECT_EQ(shown("spinner"), c.busy);
        EXPECT_EQ(shown("cancelButton"), c.busy);
        EXPECT_EQ(shown("transferLabel"), !c.transfer.empty());
        EXPECT_EQ(find<QLabel>("transferLabel")->text().toStdString(), c.transfer);
        if (c.bar) {
            EXPECT_EQ(find<QProgressBar>("progressBar")->maximum(), c.maximum);
            if (c.maximum != 0) {
                EXPECT_EQ(find<QProgressBar>("progressBar")->value(), c.value);
            }
        }
    }
    // The busy flag was set by hand, so it is cleared before teardown, which would otherwise
    // cancel a busy model.
    VideoModelTesting::setBusy(*model, false);
}

TEST_F(ContentViewTest, PlayerCardHasFourStates) {
    struct Case {
        bool player;
        bool savedFile;
        const char* icon; // nullptr: the video view instead of the placeholder
        const char* title;
    };
    // The placeholder shows only without a player, and its icon and title tell an empty card from
    // one with a saved file. The file actions follow the saved file alone.
    const Case cases[] = {
        {false, false, "playArea", "视频将在这里播放"},
        {false, true, "saved", "视频已保存到本机"},
        {true, false, nullptr, nullptr},
        {true, true, nullptr, nullptr},
    };
    const std::filesystem::path file = "/home/user/Downloads/Lumenkite-1/山间小路.mp4";
    // A playback error shows its label in each of the four states.
    for (bool failed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "player " << c.player << ", saved " << c.savedFile
                                              << ", failed " << failed);
            VideoModelTesting::setPlayer(*model,
                                         c.player ? std::make_shared<FakePlayer>() : nullptr);
            VideoModelTesting::setSavedFile(*model,
                                            c.savedFile ? std::optional(file) : std::nullopt);
            VideoModelTesting::setPlaybackError(
                *model, failed ? std::optional<std::string>("无法播放") : std::nullopt);
            settle();
            EXPECT_EQ(shown("placeholder"), !c.player);
            EXPECT_EQ(shown("playerView"), c.player);
            EXPECT_EQ(shown("fileActions"), c.savedFile);
            EXPECT_EQ(shown("playbackErrorLabel"), failed);
            if (c.icon) {
                EXPECT_EQ(find<QLabel>("placeholderIcon")->property("icon").toString(), c.icon);
                EXPECT_EQ(find<QLabel>("placeholderTitle")->text(), QString::fromUtf8(c.title));
            }
        }
    }
}

TEST_F(ContentViewTest, FileButtonsCallTheModel) {
    const std::filesystem::path file = "/home/user/Downloads/Lumenkite-1/clip.mp4";
    // Reveal is clicked before the log opens. The log's open-folder button also reveals the file,
    // and open-externally opens it, so the recorded calls are two reveals, then one open.
    VideoModelTesting::setSavedFile(*model, file);
    settle();
    QTest::mouseClick(find<QPushButton>("revealButton"), Qt::LeftButton);
    model->setShowLog(true);
    settle();
    QTest::mouseClick(find<QPushButton>("openFolderButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("openExternallyButton"), Qt::LeftButton);
    EXPECT_EQ(fileManager->calls,
              (std::vector<std::string>{"showSelected " + file.string(),
                                        "showSelected " + file.string(), "open " + file.string()}));

    // Play asks the player factory for the saved file and swaps the placeholder for the player
    // view. The file actions stay shown.
    QTest::mouseClick(find<QPushButton>("playButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(players->files, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(shown("playerView"));
    EXPECT_TRUE(shown("fileActions"));
}

TEST_F(ContentViewTest, PlayingWithoutTheMediaLibraryShowsThePlaybackError) {
    TempDir dir;
    // A file with the media library's name that is not a library, so loading the media side fails
    // when a player is made.
    const std::filesystem::path broken = dir.path() / kMediaLibraryName;
    std::ofstream(broken) << "not a shared library\n";
    ModelDependencies withoutMedia = dependencies();
    withoutMedia.players =
        std::make_shared<QtMediaPlayerFactory>([broken] { return loadMediaSide(broken); });
    // The view goes first, then the old model is released and waited for, before a model with the
    // broken player factory replaces both.
    view.reset();
    releaseModel();
    model = VideoModel::create(withoutMedia);
    view = std::make_unique<ContentView>(model, QColor(51, 102, 89));
    view->show();
    VideoModelTesting::setSavedFile(*model, dir.path() / "山间小路.mp4");
    settle();

    QTest::mouseClick(find<QPushButton>("playButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown("playbackErrorLabel"));
    EXPECT_EQ(find<QLabel>("playbackErrorLabel")->text(),
              "系统播放器不支持此视频编码，可点击「用其他播放器打开」。文件已下载完成。");
    EXPECT_TRUE(shown("fileActions"));
    // Playing again fails again, the same way.
    QTest::mouseClick(find<QPushButton>("playButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown("playbackErrorLabel"));
}

TEST_F(ContentViewTest, FolderButtonShowsTheFolderNameWithItsPathAsTooltip) {
    auto* folder = find<QPushButton>("folderButton");
    // The button shows the folder's last path component, with the full path as its tooltip.
    EXPECT_EQ(folder->text(), "Downloads");
    EXPECT_EQ(folder->toolTip(), kDownloads);

    chooser->answer = "/media/盘/新建文件夹";
    QTest::mouseClick(folder, Qt::LeftButton);
    settle();
    // The chooser opens at the current download folder.
    EXPECT_EQ(chooser->startedAt, std::vector<std::filesystem::path>{kDownloads});
    EXPECT_EQ(folder->text(), "新建文件夹");
    EXPECT_EQ(folder->toolTip(), "/media/盘/新建文件夹");

    // An empty answer stands for a cancelled choice.
    chooser->answer.reset();
    QTest::mouseClick(folder, Qt::LeftButton);
    settle();
    EXPECT_EQ(folder->text(), "新建文件夹") << "a cancelled choice changes nothing";
}

TEST_F(ContentViewTest, TaskLogShowsNoLogYetAndKeepsTheReadersPlace) {
    auto* toggle = find<QToolButton>("logToggle");
    auto* log = find<QPlainTextEdit>("logView");
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The toggle writes showLog to the model at once; the panel follows after settle().
    EXPECT_TRUE(model->showLog());
    settle();
    EXPECT_TRUE(shown("logContent"));
    // 暂无日志 is shown only by the view. Later the text equals exactly the appended lines, with no
    // trace of it.
    EXPECT_EQ(log->toPlainText(), "暂无日志");
    // At 150 pixels tall, a hundred lines overflow the log view, so it has a scroll bar.
    EXPECT_EQ(log->height(), 150);

    std::string expected;
    for (int i = 0; i < 100; ++i) {
        const std::string line = "第 " + std::to_string(i) + " 行 [download] line";
        model->appendLog(line);
        // Each appended line appears in the shown text followed by a newline.
        expected += line + "\n";
    }
    settle();
    EXPECT_EQ(log->toPlainText().toStdString(), expected);

    // A reader in the middle stays there while the log grows and while it is
    // replaced.
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20);
    // Halfway down, the reader is neither at the top nor at the end.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    model->appendLog("more");
    settle();
    EXPECT_EQ(bar->value(), place);
    // setLog replaces the whole text instead of appending, and the reader's place must survive
    // that too.
    VideoModelTesting::setLog(*model, model->log() + "rewritten\n");
    settle();
    EXPECT_EQ(bar->value(), place);

    // One at the end follows the end.
    bar->setValue(bar->maximum());
    model->appendLog("newest");
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(model->showLog());
    settle();
    EXPECT_FALSE(shown("logContent"));
}

// Ten thousand characters, as a site may send for a title: one unbroken
// word, words with blanks between them, and Chinese, whose lines break
// between any two characters.
std::vector<std::pair<const char*, QString>> longTitles() {
    // Repeats the 11-character phrase until there are at least 10000 characters, then cuts the
    // result to exactly 10000.
    QString words;
    while (words.size() < 10000) {
        words += QStringLiteral("long title ");
    }
    return {{"one word", QString(10000, QLatin1Char('x'))},
            {"words", words.left(10000)},
            {"Chinese", QString(10000, QChar(0x6807))}};
}

// Inside the view's visible area, left to right.
bool withinWidth(const QWidget& widget, const QAbstractScrollArea& view) {
    // Only the horizontal span is checked; the widget may be scrolled off vertically.
    const QPoint left = widget.mapTo(view.viewport(), QPoint(0, 0));
    return left.x() >= 0 && left.x() + widget.width() <= view.viewport()->width();
}

TEST_F(ContentViewTest, ALongTitleOrFileNameKeepsTheWindowItsWidth) {
    auto* title = find<FittedLabel>("titleLabel");
    auto* status = find<FittedLabel>("statusLabel");
    auto* parse = find<QPushButton>("parseButton");
    // Each kind of title is tried at the default size and at a narrower 840 by 660.
    for (const QSize size : {QSize(980, 780), QSize(840, 660)}) {
        view->resize(size);
        for (const auto& [kind, text] : longTitles()) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(size.width()));
            VideoInfo info;
            info.title = text.toStdString();
            VideoModelTesting::setInfo(*model, info);
            // The status uses the first 300 characters of the title as a file name.
            VideoModelTesting::setStatus(*model,
                                         "已保存：" + text.left(300).toStdString() + ".mp4");
            settle();
            settle(); // the scroll area sizes the content on the turn after its layout

            // A horizontal maximum of 0 means no sideways scrolling: the long text was wrapped or
            // cut instead of widening the content.
            EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
            EXPECT_TRUE(withinWidth(*parse, *view));
            EXPECT_TRUE(withinWidth(*find<QWidget>("inputCard"), *view));
            EXPECT_TRUE(withinWidth(*title, *view));
            EXPECT_TRUE(withinWidth(*status, *view));
            EXPECT_TRUE(parse->isVisibleTo(view.get()));

            // At most three lines of the title, the last cut with "…"; the
            // whole title for the tooltip and assistive technology.
            EXPECT_TRUE(title->isElided());
            // At most two newlines means at most three lines. The height bound allows four line
            // spacings, which leaves room for margins.
            EXPECT_LE(title->text().count(QLatin1Char('\n')), 2);
            EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
            EXPECT_LE(title->height(), 4 * title->fontMetrics().lineSpacing());
            EXPECT_EQ(title->toolTip(), text);
            EXPECT_EQ(title->accessibleDescription(), text);

            // Every character of the file name is shown, over more lines.
            EXPECT_FALSE(status->isElided());
            // Removing the inserted newlines must give back the full status, so wrapping only adds
            // line breaks.
            EXPECT_EQ(status->text().remove(QLatin1Char('\n')),
                      "已保存：" + text.left(300) + ".mp4");
            // The label is at least as tall as its line count times the font height, so no line is
            // clipped.
            EXPECT_GE(status->height(), (status->text().count(QLatin1Char('\n')) + 1) *
                                            status->fontMetrics().height());
        }
    }
}

TEST_F(ContentViewTest, AtTheDefaultSizeTheFirstScreenNeedsNoScrolling) {
    // Two turns of the event loop, because the scroll area sizes its content one turn after its
    // layout.
    settle();
    settle();
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0) << "a scroll bar on the empty window";
    for (const char* name : {"header", "inputCard", "placeholder", "logToggle", "footerNote"}) {
        EXPECT_TRUE(inView(*find<QWidget>(name), *view)) << name;
    }
}

// After a download that plays, at the default size and not scrolled: the
// header, the video's controls and the file actions are all in the window,
// also when the title takes three lines or the status two.
TEST_F(ContentViewTest, APlayingVideoShowsItsControlsWithoutScrolling) {
    struct Case {
        const char* name;
        QString title;
        QString file;
    };
    const Case cases[] = {
        {"short title", QStringLiteral("山间小路"), QStringLiteral("山间小路.mp4")},
        {"title of three lines", QString(400, QChar(0x6807)), QStringLiteral("山间小路.mp4")},
        {"status of two lines", QStringLiteral("山间小路"), QString(90, QChar(0x540d)) + ".mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoInfo info;
        info.title = c.title.toStdString();
        info.extractor = "generic";
        VideoModelTesting::setInfo(*model, info);
        VideoModelTesting::setSavedFile(*model, std::filesystem::path(kDownloads) / "Lumenkite-1" /
                                                    c.file.toStdString());
        VideoModelTesting::setStatus(*model, "已保存：" + c.file.toStdString());
        // A FakePlayer makes the card show the player view and its controls without real media.
        VideoModelTesting::setPlayer(*model, std::make_shared<FakePlayer>());
        settle();
        ASSERT_TRUE(shown("playerView"));
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        for (const char* name :
             {"header", "titleLabel", "statusLabel", "playPauseButton", "seekSlider",
              "fullScreenButton", "playButton", "revealButton", "openExternallyButton"}) {
            EXPECT_TRUE(inView(*find<QWidget>(name), *view)) << name;
        }
        // The video area keeps at least 150 pixels, even with the three-line title or the two-line
        // status.
        EXPECT_GE(find<QWidget>("videoWidget")->height(), 150) << "room for a picture";
    }
}

TEST_F(ContentViewTest, CopyingAShortenedTitleCopiesTheWholeOfIt) {
    auto* title = find<FittedLabel>("titleLabel");
    // The first long title: one word of 10000 x characters.
    const QString text = longTitles().front().second;
    VideoInfo info;
    info.title = text.toStdString();
    VideoModelTesting::setInfo(*model, info);
    settle();
    ASSERT_TRUE(title->isElided());

    title->setFocus();
    // The selection covers the whole displayed text, ellipsis and line breaks included, yet
    // copying must give the full 10000-character title.
    title->setSelection(0, static_cast<int>(title->text().size()));
    QTest::keySequence(title, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // A part of the first line copies just that part.
    title->setSelection(2, 5);
    QTest::keySequence(title, QKeySequence::Copy);
    // Offsets 2 to 5 in the first line map to the same span of the full title.
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(2, 5));
}

TEST_F(ContentViewTest, ATitleIsPlainTextNeverMarkup) {
    VideoInfo info;
    info.title = "<b>粗体</b> & <i>斜体</i>";
    VideoModelTesting::setInfo(*model, info);
    VideoModelTesting::setStatus(*model, "已保存：<b>粗体</b>.mp4");
    settle();
    for (const char* name : {"titleLabel", "statusLabel"}) {
        SCOPED_TRACE(name);
        // With plain-text format, the labels show the tags and the ampersand literally instead of
        // rendering them.
        EXPECT_EQ(find<QLabel>(name)->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(find<QLabel>("titleLabel")->text(), "<b>粗体</b> & <i>斜体</i>");
}

TEST_F(ContentViewTest, BurstOfModelWritesCostsOneRefresh) {
    // refreshCount() counts refresh passes. The writes below happen without returning to the event
    // loop.
    const int before = view->refreshCount();
    for (int i = 0; i < 1000; ++i) {
        VideoModelTesting::setStatus(*model, "第 " + std::to_string(i) + " 次");
    }
    EXPECT_EQ(view->refreshCount(), before) << "no pass inside the burst";
    settle();
    // Exactly one pass follows the burst, and it shows the last status written.
    EXPECT_EQ(view->refreshCount(), before + 1);
    EXPECT_EQ(find<QLabel>("statusLabel")->text(), "第 999 次");
}

class ContentViewDeathTest : public ViewFixture {
protected:
    // The region's pass; a missing region fails the case (nothing dies).
    template <typename Region> std::function<void()> passOf(const char* name) const {
        // A widget of another type makes dynamic_cast yield null, which fails the case just as a
        // missing name does.
        auto* region = dynamic_cast<Region*>(find<QWidget>(name));
        EXPECT_NE(region, nullptr) << name;
        return [region] {
            if (region != nullptr) {
                region->refresh();
            }
        };
    }
};

// The window and each region read the model on the main thread only; a
// debug build stops at a pass made from any other.
TEST_F(ContentViewDeathTest, APassOffTheMainThreadStops) {
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "the check is in debug builds only";
#endif
    // The threadsafe style runs each death case in a freshly started process, which suits a
    // program that already has other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* region;
        std::function<void()> pass;
    } cases[] = {
        {"contentView", [this] { view->refresh(); }},
        {"inputCard", passOf<AddressCard>("inputCard")},
        {"optionsRow", passOf<OptionsRow>("optionsRow")},
        {"statusArea", passOf<StatusPanel>("statusArea")},
        {"playerCard", passOf<PlayerCard>("playerCard")},
        {"taskLog", passOf<TaskLogPanel>("taskLog")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        // Each pass runs on a new std::thread, and the process must die with a message containing
        // "off the main thread".
        EXPECT_DEATH(std::thread(c.pass).join(), "off the main thread");
    }
}

} // namespace
} // namespace lumenkite::app::testing
