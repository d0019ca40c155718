// What assistive technology meets in the window on a real display (xcb under
// Xvfb with accessibility on): each interactive control in the accessibility
// tree under the name its label gives, and Tab walking the controls in
// reading order.

#include "tests/app/AppTestSupport.h"

#include "app/MediaSide.h"
#include "tests/support/Loopback.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lumenkite::app::testing {
namespace {

using lumenkite::testing::Media;

constexpr const char* kVideoJson =
    R"({"title":"山间小路","duration":83,"extractor":"generic","_type":"video"})";

struct Control {
    const char* object;
    const char* name;
    QAccessible::Role role;
};

// Every interactive control in reading order: top to bottom, and left to
// right within a row.
const Control kControls[] = {
    {"addressField", "视频链接", QAccessible::EditableText},
    {"parseButton", "解析链接", QAccessible::Button},
    {"browserPicker", "浏览器登录状态", QAccessible::ComboBox},
    {"qualityPicker", "清晰度", QAccessible::ComboBox},
    {"folderButton", "Downloads", QAccessible::Button},
    {"downloadButton", "下载视频", QAccessible::Button},
    {"downloadAndPlayButton", "下载并播放", QAccessible::Button},
    {"playButton", "播放", QAccessible::Button},
    {"revealButton", "在文件管理器中显示", QAccessible::Button},
    {"openExternallyButton", "用其他播放器打开", QAccessible::Button},
    {"logToggle", "任务日志", QAccessible::CheckBox},
    {"logView", "任务日志", QAccessible::EditableText},
    {"openFolderButton", "打开本次下载目录", QAccessible::Button},
};

// The label a screen reader announces for a control: its name, except for
// a combo box, which Qt on Linux names by its current item and labels
// through the "labelled by" relation, as AT-SPI carries it.
QString announcedLabel(QAccessibleInterface& node) {
    if (node.role() != QAccessible::ComboBox) {
        return node.text(QAccessible::Name);
    }
    QStringList labels;
    for (const auto& [label, relation] : node.relations(QAccessible::Label)) {
        labels << label->text(QAccessible::Name);
    }
    return labels.join(QStringLiteral(" "));
}

// A control the keyboard can rest on and that shows it: an input, a
// button, a picker, a slider, or text the keyboard selects in.
bool visibleStop(QWidget& widget) {
    return qobject_cast<QLineEdit*>(&widget) != nullptr ||
           qobject_cast<QAbstractButton*>(&widget) != nullptr ||
           qobject_cast<QComboBox*>(&widget) != nullptr ||
           qobject_cast<QAbstractSlider*>(&widget) != nullptr ||
           qobject_cast<QPlainTextEdit*>(&widget) != nullptr ||
           (qobject_cast<QLabel*>(&widget) != nullptr &&
            (static_cast<QLabel&>(widget).textInteractionFlags() & Qt::TextSelectableByKeyboard));
}

// A parsed video with its saved file and the task log open: every control
// of the window is on screen and enabled.
class AccessibilityTest : public ViewFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        useVideoTool(kVideoJson);
        model->setInput("https://video.example/watch?v=1");
        model->parse();
        ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
        ASSERT_TRUE(model->canDownload()) << model->error().value_or("");
        VideoModelTesting::setSavedFile(*model, std::filesystem::path(kDownloads) / "Lumenkite-1" /
                                                    "山间小路.mp4");
        model->setShowLog(true);
        settle();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // What a screen reader reaches from the window: each object in the
    // accessibility tree with its role and the label it announces.
    std::map<QObject*, std::pair<QAccessible::Role, std::string>> accessibilityTree() {
        std::map<QObject*, std::pair<QAccessible::Role, std::string>> found;
        std::vector<QAccessibleInterface*> pending{
            QAccessible::queryAccessibleInterface(view.get())};
        while (!pending.empty()) {
            QAccessibleInterface* node = pending.back();
            pending.pop_back();
            if (node == nullptr || !node->isValid()) {
                continue;
            }
            found[node->object()] = {node->role(), announcedLabel(*node).toStdString()};
            for (int i = 0; i < node->childCount(); ++i) {
                pending.push_back(node->child(i));
            }
        }
        return found;
    }

    // Tab from the address field round the window and back: the object names of
    // the stops in order. Every stop shows where the keyboard is, inside the
    // window's visible part.
    QStringList walkWithTab() {
        auto* field = find<QLineEdit>("addressField");
        field->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));

        QStringList walked;
        for (int step = 0; step < 60; ++step) {
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) {
                ADD_FAILURE() << "focus lost after " << walked.join(" → ").toStdString();
                return walked;
            }
            if (step > 0 && focused == field) {
                break;
            }
            walked << focused->objectName();
            EXPECT_TRUE(visibleStop(*focused))
                << "an invisible stop: " << focused->metaObject()->className() << " "
                << focused->objectName().toStdString();
            // Where the keyboard is: the caret in a text, else the whole stop.
            QWidget* visible = view->viewport();
            QRect where = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            if (where.isEmpty() || qobject_cast<QPlainTextEdit*>(focused) == nullptr) {
                where = focused->rect();
            }
            where.moveTopLeft(focused->mapTo(visible, where.topLeft()));
            EXPECT_TRUE(visible->rect().contains(where))
                << focused->objectName().toStdString() << " is out of sight";
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), field)
            << "Tab never came back round: " << walked.join(" → ").toStdString();
        return walked;
    }
};

TEST_F(AccessibilityTest, EveryControlIsInTheTreeUnderItsLabel) {
    const auto tree = accessibilityTree();
    for (const Control& control : kControls) {
        SCOPED_TRACE(control.object);
        QWidget* widget = find<QWidget>(control.object);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible() && widget->isEnabled());
        // The name itself, which desktops other than this one announce for
        // combo boxes too.
        EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(control.name));
        const auto node = tree.find(widget);
        ASSERT_NE(node, tree.end()) << "not reachable from the window";
        EXPECT_EQ(node->second.first, control.role);
        EXPECT_EQ(node->second.second, control.name);
        QAccessibleInterface* direct = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(direct, nullptr);
        EXPECT_FALSE(direct->state().invisible);
        EXPECT_TRUE(direct->state().focusable);
    }
}

void expectInOrder(const QStringList& walked, const std::vector<const char*>& objects) {
    qsizetype previous = -1;
    for (const char* object : objects) {
        const qsizetype index = walked.indexOf(QString::fromUtf8(object));
        EXPECT_GT(index, previous)
            << object << " out of order in " << walked.join(" → ").toStdString();
        previous = std::max(previous, index);
    }
}

TEST_F(AccessibilityTest, TabWalksTheControlsInReadingOrder) {
    const QStringList walked = walkWithTab();
    std::vector<const char*> objects;
    for (const Control& control : kControls) {
        objects.push_back(control.object);
    }
    expectInOrder(walked, objects);
}

// The video view is made at the first player, long after the rest: its
// controls still come where they stand, between the status and the file
// actions.
TEST_F(AccessibilityTest, ThePlayersControlsComeWhereTheyStandInTheTabOrder) {
#if defined(__SANITIZE_ADDRESS__)
    // The video draws through the system's software GL renderer, which is
    // unloaded at exit with a few of its blocks still held: what it keeps
    // is not ours to find.
    const __lsan::ScopedDisabler systemRenderer;
#endif
    MediaSide* side = mediaSide();
    ASSERT_NE(side, nullptr);
    VideoModelTesting::setPlayer(*model, side->makePlayer(Media::root() / Media::mp4()));
    settle();
    ASSERT_TRUE(shown("playerView"));
    expectInOrder(walkWithTab(), {"downloadAndPlayButton", "playPauseButton", "seekSlider",
                                  "fullScreenButton", "playButton", "logToggle"});
}

TEST_F(AccessibilityTest, TheAddressFieldsClearButtonHasAName) {
    find<QLineEdit>("addressField")->setText(QStringLiteral("https://video.example/watch?v=1"));
    settle();
    bool found = false;
    for (const auto& [object, node] : accessibilityTree()) {
        if (node.first == QAccessible::Button && node.second == "清除链接") {
            found = true;
            EXPECT_TRUE(
                find<QLineEdit>("addressField")->isAncestorOf(qobject_cast<QWidget*>(object)));
        }
    }
    EXPECT_TRUE(found) << "no button named 清除链接 in the address field";
}

TEST_F(AccessibilityTest, FolderButtonTellsTheFullPath) {
    QAccessibleInterface* folder =
        QAccessible::queryAccessibleInterface(find<QWidget>("folderButton"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(QAccessible::Description).toStdString(), kDownloads);
}

} // namespace
} // namespace lumenkite::app::testing
