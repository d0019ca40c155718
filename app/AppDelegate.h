#pragma once

// Decides whether the application may end now: at once when no job runs;
// during a job only after the user confirms, and then 3.0 seconds after the
// job was told to stop. Main thread only.

#include "model/VideoModel.h"

#include <QTimer>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace lumenkite::app {

enum class QuitAnswer { keepDownloading, endAndQuit };

// How a quit request is answered.
enum class TerminateReply { cancel = 0, now = 1, later = 2 };

// The quit alert: "结束当前任务并退出？", the note on unfinished files, the
// buttons "继续下载" (first, the default and the escape) and "结束并退出".
std::unique_ptr<QMessageBox> makeQuitAlert(QWidget* parent);

class AppDelegate {
public:
    // Asks the user whether a running job may end; the default shows the
    // quit alert modally. Tests answer without a dialog.
    using QuitQuestion = std::function<QuitAnswer()>;

    // `replyToTerminate` ends the application; it is called after the
    // deferred delay of a confirmed quit.
    AppDelegate(QuitQuestion ask, std::function<void()> replyToTerminate);

    // Weak: the application owns the model, the delegate only looks at it.
    void setModel(std::weak_ptr<VideoModel> model) { model_ = std::move(model); }

    TerminateReply applicationShouldTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // Whether a confirmed quit is waiting for its deferred end.
    bool terminationPending() const { return deferredReply_.isActive(); }
    // The single-shot timer of the deferred end (3000 ms).
    const QTimer& deferredReply() const { return deferredReply_; }

private:
    std::weak_ptr<VideoModel> model_;
    QuitQuestion ask_;
    std::function<void()> replyToTerminate_;
    QTimer deferredReply_;
};

} // namespace lumenkite::app
