#include "app/AppDelegate.h"

#include "app/MainThread.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace lumenkite::app {

std::unique_ptr<QMessageBox> makeQuitAlert(QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::NoIcon);
    alert->setWindowTitle(QStringLiteral("岚舟 · Lumenkite"));
    alert->setText(QStringLiteral("结束当前任务并退出？"));
    alert->setInformativeText(QStringLiteral("尚未下载完成的文件会保留在本次下载目录。"));
    // One role for both keeps the order of adding on every desktop's layout.
    QPushButton* keep = alert->addButton(QStringLiteral("继续下载"), QMessageBox::ActionRole);
    keep->setObjectName(QStringLiteral("keepDownloadingButton"));
    QPushButton* end = alert->addButton(QStringLiteral("结束并退出"), QMessageBox::ActionRole);
    end->setObjectName(QStringLiteral("endAndQuitButton"));
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    return alert;
}

AppDelegate::AppDelegate(QuitQuestion ask, std::function<void()> endApplication, Defer defer)
    : ask_(std::move(ask)), endApplication_(std::move(endApplication)), defer_(std::move(defer)) {
    if (!defer_) {
        defer_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, Qt::PreciseTimer, &timerContext_, std::move(work));
        };
    }
}

QuitDecision AppDelegate::requestQuit() {
    assertMainThread();
    {
        const std::shared_ptr<VideoModel> model = model_.lock();
        if (!model || !model->busy()) {
            return QuitDecision::quitNow;
        }
    }
    // No strong hold across the modal question: the job may end meanwhile.
    if (ask_() == QuitAnswer::keepDownloading) {
        return QuitDecision::stay;
    }
    if (const std::shared_ptr<VideoModel> model = model_.lock()) {
        model->cancel();
    }
    deferTermination();
    return QuitDecision::quitAfterJob;
}

void AppDelegate::terminateWithoutAsking() {
    assertMainThread();
    const std::shared_ptr<VideoModel> model = model_.lock();
    if (!model || !model->busy()) {
        endTermination();
        return;
    }
    if (!terminationPending_) {
        model->cancel();
        deferTermination();
    }
    // The job's end shows in the model's fields, written after the signal.
    if (!watchingJob_) {
        watchingJob_ = true;
        jobWatch_ = model->observe([this] {
            if (jobCheckPosted_) {
                return;
            }
            jobCheckPosted_ = true;
            QMetaObject::invokeMethod(
                &timerContext_, [this] { checkJobEnded(); }, Qt::QueuedConnection);
        });
    }
}

// A fixed delay: the child gets its interrupt now and its kill after two
// seconds, so it is gone before the application ends, whatever the job
// reports in between.
void AppDelegate::deferTermination() {
    terminationPending_ = true;
    defer_(kQuitDelay, [this] {
        if (terminationPending_) {
            endTermination();
        }
    });
}

void AppDelegate::endTermination() {
    terminationPending_ = false;
    watchingJob_ = false;
    jobWatch_.reset();
    endApplication_();
}

void AppDelegate::checkJobEnded() {
    jobCheckPosted_ = false;
    const std::shared_ptr<VideoModel> model = model_.lock();
    if (terminationPending_ && watchingJob_ && (!model || !model->busy())) {
        endTermination();
    }
}

} // namespace lumenkite::app
