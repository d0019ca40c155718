#include "app/LumenkiteApp.h"

#include "app/AboutBox.h"
#include "app/ContentView.h"
#include "app/Identity.h"
#include "app/Look.h"
#include "app/MainThread.h"
#include "app/WindowFit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QThread>

namespace lumenkite::app {

namespace {

constexpr QSize kDefaultSize{980, 780};
// 660 would be the content's natural minimum height, but with the menu bar
// and a title bar the window would no longer fit a 1280x720 screen once a
// desktop panel takes its share; the column scrolls instead.
constexpr QSize kMinimumSize{840, 600};
// How long the end of the application waits for a job that is already
// stopping (interrupt, then kill two seconds later) to hand back the model.
constexpr int kModelReleaseDeadlineMilliseconds = 10000;

} // namespace

// The one window. Its close goes through the delegate, and its first
// showing hands the model to the delegate.
class MainWindow : public QMainWindow {
public:
    std::function<bool()> mayClose;
    std::function<void()> appeared;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (mayClose && !mayClose()) {
            event->ignore();
            return;
        }
        event->accept();
    }
    void showEvent(QShowEvent* event) override {
        QMainWindow::showEvent(event);
        if (appeared) {
            appeared();
        }
    }
};

namespace {

QuitAnswer askWithAlert(QWidget* parent) {
    std::unique_ptr<QMessageBox> alert = makeQuitAlert(parent);
    alert->exec();
    const bool keep =
        alert->clickedButton() == alert->defaultButton() || alert->clickedButton() == nullptr;
    return keep ? QuitAnswer::keepDownloading : QuitAnswer::endAndQuit;
}

} // namespace

LumenkiteApp::LumenkiteApp(ModelDependencies dependencies)
    : LumenkiteApp(std::move(dependencies), Options{}) {}

LumenkiteApp::LumenkiteApp(ModelDependencies dependencies, Options options)
    : endApplication_(options.endApplication
                          ? std::move(options.endApplication)
                          : std::function<void()>([] { QCoreApplication::exit(0); })),
      delegate_(
          options.ask ? std::move(options.ask)
                      : AppDelegate::QuitQuestion([this] { return askWithAlert(window()); }),
          [this] { endApplication_(); }, std::move(options.defer)),
      model_(VideoModel::create(std::move(dependencies))), window_(std::make_unique<MainWindow>()) {
    assertMainThread();
    window_->setWindowTitle(QStringLiteral("岚舟 · Lumenkite"));
    // The shell pairs the window with the desktop entry of this name. The
    // icon is every window's, the dialogs' included.
    QGuiApplication::setDesktopFileName(desktopFileName());
    QGuiApplication::setWindowIcon(applicationIcon());

    // Only Quit: no command opens a second window.
    QMenu* fileMenu = window_->menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction* quit = fileMenu->addAction(QStringLiteral("退出"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, window_.get(), [this] { window_->close(); });

    QMenu* helpMenu = window_->menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    updateYtDlp_ = helpMenu->addAction(QStringLiteral("更新 yt-dlp…"));
    updateYtDlp_->setObjectName(QStringLiteral("updateYtDlpAction"));
    QObject::connect(updateYtDlp_, &QAction::triggered, window_.get(), [this] { updateYtDlp(); });
    // Read after the model's change, once the event loop turns.
    const auto followBusy = [this] {
        updateYtDlp_->setEnabled(!model_->busy() && model_->canUpdateYtDlp());
    };
    followBusy();
    updateYtDlpState_ = model_->observe([this, followBusy] {
        QMetaObject::invokeMethod(updateYtDlp_, followBusy, Qt::QueuedConnection);
    });
    QAction* about = helpMenu->addAction(QStringLiteral("关于岚舟"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, window_.get(), [this] { showAbout(); });

    contentView_ = new ContentView(model_, accentColor());
    window_->setCentralWidget(contentView_);

    window_->appeared = [this] { delegate_.setModel(model_); };
    window_->mayClose = [this] {
        if (delegate_.terminationPending()) {
            return false; // already ending
        }
        switch (delegate_.requestQuit()) {
        case QuitDecision::quitNow:
            // The one window closing ends the application.
            endApplication_();
            return true;
        case QuitDecision::stay:
        case QuitDecision::quitAfterJob:
            return false;
        }
        return false;
    };
}

LumenkiteApp::~LumenkiteApp() {
    // The menu's update entry goes with the window: nothing may follow the
    // model for it any more.
    updateYtDlpState_.reset();
    window_.reset();
    // Normally no job runs here (a confirmed quit has cancelled it), but a
    // child must never outlive the application that started it.
    if (model_->busy()) {
        model_->cancel();
    }
    std::weak_ptr<VideoModel> weak = model_;
    model_.reset();
    // A job's worker holds the model until its run has returned; its last
    // posts arrive through the event loop.
    QDeadlineTimer deadline(kModelReleaseDeadlineMilliseconds);
    while (!weak.expired() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

void LumenkiteApp::showAbout() {
    assertMainThread();
    // One box at a time: asking again brings the open one forward.
    if (!aboutBox_) {
        const YtDlpInUse inUse = model_->ytDlpInUse();
        const AboutYtDlp ytDlp{
            .executable = inUse.executable,
            .denoCache = inUse.denoCache,
            .updated = inUse.updated,
            .canChange = !model_->busy() && model_->canUpdateYtDlp(),
            .update = [this] { updateYtDlp(); },
            .restore = [this] { model_->restoreBundledYtDlp(); },
        };
        aboutBox_ =
            new AboutBox(model_->toolDirectory(), window_.get(), AboutBox::kAnswerTimeLimit, ytDlp);
        aboutBox_->setAttribute(Qt::WA_DeleteOnClose);
    }
    aboutBox_->show();
    aboutBox_->raise();
    aboutBox_->activateWindow();
}

void LumenkiteApp::updateYtDlp() {
    if (aboutBox_) {
        aboutBox_->close();
    }
    model_->updateYtDlp();
}

void LumenkiteApp::show() {
    assertMainThread();
    // Sized for the screen it opens on, which is known only now.
    if (!placed_) {
        fitToScreen(*window_, *contentView_, kDefaultSize, kMinimumSize);
        placed_ = true;
    }
    window_->show();
    // An updated yt-dlp that no longer runs is set aside once, after start.
    if (!checkedYtDlp_) {
        checkedYtDlp_ = true;
        model_->checkYtDlpInUse();
    }
}

QMainWindow* LumenkiteApp::window() const {
    return window_.get();
}

} // namespace lumenkite::app
