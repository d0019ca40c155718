#pragma once

// The application: its one model, its one window titled "岚舟 · Lumenkite"
// with a ContentView, and the delegate that guards quitting. Closing the
// window and the Quit command ask the delegate the same question.
// Main thread only (checked: MainThread.h).

#include "app/AppDelegate.h"
#include "model/VideoModel.h"

#include <QColor>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMainWindow;

namespace lumenkite::app {

class AboutBox;
class ContentView;
class MainWindow;

class LumenkiteApp {
public:
    struct Options {
        // Asks before a running job is ended; the quit alert when empty.
        AppDelegate::QuitQuestion ask;
        // Ends the application; leaves Qt's event loop when empty.
        std::function<void()> endApplication;
        // Runs the deferred end of a confirmed quit; a Qt timer when empty.
        AppDelegate::Defer defer;
    };

    LumenkiteApp(ModelDependencies dependencies, Options options);
    explicit LumenkiteApp(ModelDependencies dependencies);
    // The window goes first; a job still running is cancelled; then the
    // model, which waits for its last job's work to come home through the
    // event loop (at most ten seconds).
    ~LumenkiteApp();

    LumenkiteApp(const LumenkiteApp&) = delete;
    LumenkiteApp& operator=(const LumenkiteApp&) = delete;

    // Shows the window, the first time at its default size and in the
    // middle of its screen, both cut to what the screen can hold.
    void show();
    // Opens the About box, or brings the open one forward (Help > 关于岚舟).
    void showAbout();
    // Starts an update of yt-dlp as a job of the window (Help > 更新 yt-dlp…,
    // and the About box's button); refused while a job runs.
    void updateYtDlp();

    const std::shared_ptr<VideoModel>& model() const { return model_; }
    AppDelegate& delegate() { return delegate_; }
    QMainWindow* window() const;
    ContentView* contentView() const { return contentView_; }

private:
    std::function<void()> endApplication_;
    AppDelegate delegate_;
    std::shared_ptr<VideoModel> model_;
    std::unique_ptr<MainWindow> window_;
    ContentView* contentView_ = nullptr;
    QPointer<AboutBox> aboutBox_;
    // Help > 更新 yt-dlp…, enabled while no job runs.
    QAction* updateYtDlp_ = nullptr;
    VideoModel::Subscription updateYtDlpState_;
    bool placed_ = false;
    bool checkedYtDlp_ = false;
};

} // namespace lumenkite::app
