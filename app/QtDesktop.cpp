#include "app/QtDesktop.h"

#include "process/ToolDirectory.h"

#include <QAudioDevice>
#include <QApplication>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QUrl>

namespace lumenkite::app {

namespace {

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

// Ends with the handle: the connections go, and a failure that is already on
// its way is dropped.
class QtPlaybackObservation : public PlaybackObservation {
public:
    QtPlaybackObservation(QMediaPlayer* player, std::function<void()> onFailure)
        : onFailure_(std::make_shared<std::function<void()>>(std::move(onFailure))) {
        // Both signals may come for one failure; the first one reports it.
        auto report = [state = onFailure_] {
            if (*state) {
                auto call = std::move(*state);
                *state = nullptr;
                call();
            }
        };
        errorConnection_ = QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                                            [report](QMediaPlayer::Error error, const QString&) {
                                                if (error != QMediaPlayer::NoError) {
                                                    report();
                                                }
                                            });
        statusConnection_ = QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                                             [report](QMediaPlayer::MediaStatus status) {
                                                 if (status == QMediaPlayer::InvalidMedia) {
                                                     report();
                                                 }
                                             });
    }

    ~QtPlaybackObservation() override {
        QObject::disconnect(errorConnection_);
        QObject::disconnect(statusConnection_);
        *onFailure_ = nullptr;
    }

private:
    std::shared_ptr<std::function<void()>> onFailure_;
    QMetaObject::Connection errorConnection_;
    QMetaObject::Connection statusConnection_;
};

} // namespace

// --- QtMainQueue -----------------------------------------------------------

std::shared_ptr<QtMainQueue> QtMainQueue::create() {
    return std::shared_ptr<QtMainQueue>(new QtMainQueue());
}

void QtMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        if (wakeUpPosted_) {
            return;
        }
        wakeUpPosted_ = true;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return; // no event loop any more: the work goes with the queue
    }
    QMetaObject::invokeMethod(
        application,
        [weak = weak_from_this()] {
            if (auto queue = weak.lock()) {
                queue->drain();
            }
        },
        Qt::QueuedConnection);
}

void QtMainQueue::drain() {
    // One batch per wake-up: work posted while the batch runs waits for the
    // next turn of the event loop, so a flood of lines still lets the window
    // paint in between.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
        wakeUpPosted_ = false;
    }
    for (auto& work : batch) {
        work();
        work = nullptr; // release what it holds before the next one runs
    }
}

// --- Media player ------------------------------------------------------------

QtMediaPlayer::QtMediaPlayer(std::filesystem::path file)
    : file_(std::move(file)), player_(std::make_unique<QMediaPlayer>()) {
    // Without any audio device the player plays the picture only, rather
    // than failing on the missing sound.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        audio_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(audio_.get());
    }
}

QtMediaPlayer::~QtMediaPlayer() {
    player_->stop();
    player_->setAudioOutput(nullptr);
}

void QtMediaPlayer::play() {
    if (!sourceSet_) {
        sourceSet_ = true;
        player_->setSource(QUrl::fromLocalFile(toQString(file_)));
    }
    player_->play();
}

void QtMediaPlayer::pause() { player_->pause(); }

std::unique_ptr<PlaybackObservation>
QtMediaPlayer::observeFailure(std::function<void()> onFailure) {
    return std::make_unique<QtPlaybackObservation>(player_.get(), std::move(onFailure));
}

std::shared_ptr<MediaPlayer> QtMediaPlayerFactory::makePlayer(const std::filesystem::path& file) {
    return std::make_shared<QtMediaPlayer>(file);
}

// --- File manager --------------------------------------------------------------

void QtFileManager::showSelected(const std::filesystem::path& file) {
    const QUrl folder = QUrl::fromLocalFile(toQString(file.parent_path()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // A URI, fully percent-encoded: the readable form keeps blanks and
    // Chinese as they are, which file managers do not take as a URI.
    call << QStringList{QUrl::fromLocalFile(toQString(file)).toString(QUrl::FullyEncoded)}
         << QString();
    // Asynchronous, so a slow or absent file manager never blocks the window.
    // The application owns the watcher until the answer comes, so a quit
    // before it does not leak it.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder] {
                         if (watcher->isError()) {
                             QDesktopServices::openUrl(folder);
                         }
                         watcher->deleteLater();
                     });
}

void QtFileManager::open(const std::filesystem::path& location) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(location)));
}

// --- Folder chooser --------------------------------------------------------------

std::optional<std::filesystem::path>
QtFolderChooser::chooseFolder(const std::filesystem::path& startingAt) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存到这里"));
    dialog.setDirectory(toQString(startingAt));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return toPath(chosen.front());
}

// --- Dependencies ------------------------------------------------------------------

std::filesystem::path downloadsFolder() {
    return toPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

ModelDependencies desktopDependencies() {
    ModelDependencies dependencies;
    dependencies.mainQueue = QtMainQueue::create();
    dependencies.resourceDirectory = applicationResourceDirectory();
    dependencies.downloadsFolder = downloadsFolder();
    dependencies.players = std::make_shared<QtMediaPlayerFactory>();
    dependencies.fileManager = std::make_shared<QtFileManager>();
    dependencies.folderChooser = std::make_shared<QtFolderChooser>();
    return dependencies;
}

void preferGStreamerBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
}

} // namespace lumenkite::app
