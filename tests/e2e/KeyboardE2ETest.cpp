// The application driven by the keyboard alone, from its start to Quit.
// Every key goes to the window that has the keyboard, as a person's keys do,
// and Qt routes it from there (shortcuts first, then the focused control);
// so each step also checks where the keyboard landed, which decides what
// the next key does.

#include "tests/e2e/E2ESupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <string>

namespace lumenkite::e2e {
namespace {

using lumenkite::testing::LoopbackServer;
using lumenkite::testing::Media;

std::string nameOf(const QObject* object) {
    if (object == nullptr) {
        return "nothing";
    }
    const QString name = object->objectName();
    return name.isEmpty() ? std::string(object->metaObject()->className()) : name.toStdString();
}

class KeyboardOnly : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QObject::connect(qApp, &QApplication::focusChanged, &tracker_,
                         [this](QWidget*, QWidget* now) {
                             if (now != nullptr) {
                                 given_ = now;
                             }
                         });
    }

    // One key as the keyboard delivers it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr) << "no window has the keyboard";
        QTest::keyClick(target, key, modifiers);
        settle();
        keyboardAsADisplayKeepsIt();
    }

    // The offscreen platform makes every native window it shows the focus
    // window, child windows too: the video's window, and the ancestors and
    // siblings Qt makes native along with it. That drops the application's
    // focus widget, which no X server or compositor does. So the keyboard
    // goes back to the top-level window, on the control the application
    // last gave it to.
    void keyboardAsADisplayKeepsIt() {
        settle();
        const QWindow* focus = QGuiApplication::focusWindow();
        QWidget* given = given_;
        const bool kept = focus != nullptr && focus->parent() == nullptr &&
                          QApplication::focusWidget() != nullptr;
        if (given == nullptr || kept || QApplication::activePopupWidget() != nullptr) {
            return;
        }
        QWidget* top = given->window();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        settle();
        if (QApplication::focusWidget() != given) {
            given->setFocus(Qt::OtherFocusReason);
        }
        settle();
    }

    static std::string focusName() { return nameOf(QApplication::focusWidget()); }

    static bool windowHasKeyboard(const QWidget* widget) {
        return QGuiApplication::focusWindow() != nullptr &&
               QGuiApplication::focusWindow() == widget->windowHandle();
    }

private:
    QObject tracker_;
    QPointer<QWidget> given_;
};

TEST_F(KeyboardOnly, PasteParseDownloadAndPlaySeekFullScreenAndQuit) {
    // Four minutes long, so a seek either way stays inside the video.
    LoopbackServer server(Media::root());
    const QString address = QString::fromStdString(server.url(Media::large()));
    QMainWindow* window = app->window();
    // What a window manager does with a window that opens.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    auto* field = find<QLineEdit>("addressField");
    ASSERT_EQ(QApplication::focusWidget(), field) << "the keyboard starts on " << focusName();
    QGuiApplication::clipboard()->setText(address);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(field->text(), address) << "the paste did not reach the address field";

    press(Qt::Key_Return);
    ASSERT_TRUE(busy()) << "Return in the address field did not parse: "
                        << text("errorLabel").toStdString();
    waitForIdle();
    ASSERT_EQ(text("statusLabel"), "解析完成，选择下载或播放。")
        << text("errorLabel").toStdString();
    auto* downloadAndPlay = find<QPushButton>("downloadAndPlayButton");
    ASSERT_EQ(QApplication::focusWidget(), downloadAndPlay)
        << "the parse left the keyboard on " << focusName();
    EXPECT_TRUE(downloadAndPlay->isDefault());

    press(Qt::Key_Return);
    ASSERT_TRUE(busy()) << "Return did not start 下载并播放";
    waitForIdle();
    const auto saved = app->model()->savedFile();
    ASSERT_TRUE(saved) << text("statusLabel").toStdString() << "\n"
                       << text("errorLabel").toStdString();
    ASSERT_NO_FATAL_FAILURE(expectPlaying(*saved));
    ASSERT_NO_FATAL_FAILURE(keyboardAsADisplayKeepsIt());
    QMediaPlayer* player = mediaPlayer();
    ASSERT_NE(player, nullptr);
    auto* seekBar = find<QSlider>("seekSlider");
    ASSERT_EQ(QApplication::focusWidget(), seekBar)
        << "the download left the keyboard on " << focusName();

    // Paused, the position stays where each key puts it. The seek bar
    // follows the player's reports, which may trail the player a little.
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }))
        << "Space did not pause";
    // The keys move the seek bar, which has its range once the player knows
    // the length (on a busy machine, a moment after playing starts).
    ASSERT_TRUE(waitUntil([&] { return seekBar->maximum() > 0; })) << "the length never came";
    struct Seek {
        Qt::Key key;
        qint64 by;
    };
    for (const Seek seek :
         {Seek{Qt::Key_Right, 5000}, Seek{Qt::Key_Right, 5000}, Seek{Qt::Key_Left, -5000},
          Seek{Qt::Key_PageUp, 30000}, Seek{Qt::Key_PageDown, -30000}}) {
        const std::string key = QKeySequence(seek.key).toString().toStdString();
        SCOPED_TRACE(key);
        const qint64 from = player->position();
        press(seek.key);
        const qint64 wanted = from + seek.by;
        EXPECT_TRUE(waitUntil([&] { return std::abs(player->position() - wanted) <= 1000; }))
            << key << " went from " << from << " ms to " << player->position() << " ms";
    }
    press(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }))
        << "Space did not play again";

    auto* playerView = find<QWidget>("playerView");
    press(Qt::Key_F);
    ASSERT_TRUE(waitUntil([&] {
        return playerView->isWindow() && playerView->isFullScreen() &&
               windowHasKeyboard(playerView);
    })) << "F did not fill the screen with the player";
    EXPECT_EQ(QApplication::focusWidget(), seekBar)
        << "the keyboard went to " << focusName() << ", not along";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !playerView->isWindow() && windowHasKeyboard(window); }))
        << "Escape did not bring the player back into the window";
    EXPECT_TRUE(window->isAncestorOf(playerView));
    EXPECT_EQ(QApplication::focusWidget(), seekBar) << "the keyboard came back to " << focusName();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

    // Quit from the File menu, which Alt+F opens on its first command. The
    // platform's Quit keys are not used: the offscreen platform binds none.
    press(Qt::Key_F, Qt::AltModifier);
    auto* fileMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(fileMenu, nullptr) << "Alt+F opened no menu";
    ASSERT_NE(fileMenu->activeAction(), nullptr);
    EXPECT_EQ(fileMenu->activeAction()->text(), "退出");
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return terminations > 0; })) << "退出 did not quit";
    EXPECT_EQ(questions, 0) << "nothing was running to ask about";
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace lumenkite::e2e
