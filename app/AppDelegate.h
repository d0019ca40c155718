#pragma once

// Decides whether the application may end now: at once when no job runs;
// during a job only after the user confirms, and then 3.0 seconds after the
// job was told to stop. An end asked for from outside (a stop signal) takes
// the same way without asking, and does not wait longer than the job does.
// Main thread only (checked: MainThread.h).

#include "model/VideoModel.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace lumenkite::app {

enum class QuitAnswer { keepDownloading, endAndQuit };

// What a request to quit comes to: the application stays, ends now, or ends
// once the job it has just cancelled is over (kQuitDelay at the latest).
enum class QuitDecision { stay, quitNow, quitAfterJob };

// The quit alert: "结束当前任务并退出？", the note on unfinished files, the
// buttons "继续下载" (first, the default and the escape) and "结束并退出".
std::unique_ptr<QMessageBox> makeQuitAlert(QWidget* parent);

class AppDelegate {
public:
    // Asks the user whether a running job may end; the default shows the
    // quit alert modally. Tests answer without a dialog.
    using QuitQuestion = std::function<QuitAnswer()>;
    // Runs `work` once on the main thread, `delay` from now, unless the
    // delegate has gone by then; the default is a Qt timer. Tests keep the
    // work and run it when they choose.
    using Defer = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    // The delay between a confirmed quit and the end of the application.
    static constexpr std::chrono::milliseconds kQuitDelay{3000};

    // `endApplication` ends the application; a confirmed quit defers it
    // through `defer` by kQuitDelay.
    AppDelegate(QuitQuestion ask, std::function<void()> endApplication, Defer defer = {});

    // Weak: the application owns the model, the delegate only looks at it.
    void setModel(std::weak_ptr<VideoModel> model) { model_ = std::move(model); }

    // Quitting (the window closed, the Quit command): at once when no job
    // runs; during a job the user is asked, and a confirmed quit cancels the
    // job and ends the application through `endApplication` later. On
    // quitNow the caller ends the application itself.
    QuitDecision requestQuit();

    // Ends the application as a confirmed quit does, without asking: a
    // running job is cancelled, and the application ends as soon as the job
    // has ended, kQuitDelay after the cancel at the latest; at once
    // when no job runs. A quit already waiting for its deferred end ends as
    // soon as its job has, too.
    void terminateWithoutAsking();

    // Whether a confirmed quit is waiting for its deferred end.
    bool terminationPending() const { return terminationPending_; }

private:
    void deferTermination();
    void endTermination();
    void checkJobEnded();

    std::weak_ptr<VideoModel> model_;
    QuitQuestion ask_;
    std::function<void()> endApplication_;
    Defer defer_;
    bool terminationPending_ = false;
    // While an end waits for its job: the model's change signal.
    VideoModel::Subscription jobWatch_;
    bool watchingJob_ = false;
    bool jobCheckPosted_ = false;
    // The context of the default timer and of the job checks, which go
    // with the delegate.
    QObject timerContext_;
};

} // namespace lumenkite::app
