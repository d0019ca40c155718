#include "app/QtDesktop.h"

#include "app/QtDownloadNotices.h"

#include "process/ToolDirectory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <chrono>
#include <iterator>
#include <utility>

namespace lumenkite::app {

namespace {

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::filesystem::path toPath(const QString& text) {
    return {text.toStdString()};
}

// Qt's Chinese catalogue has no words for the folder chooser's "Type"
// column, so the only kinds it lists here get theirs from us.
class ChineseKinds : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return QStringLiteral("磁盘");
        }
        if (info.isDir()) {
            return QStringLiteral("文件夹");
        }
        return QFileIconProvider::type(info);
    }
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
    wakeUp();
}

void QtMainQueue::wakeUp() {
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
    // One batch per wake-up, and at most one turn's worth of it: work posted
    // while the batch runs, and what the batch had no time for, waits for
    // the next turn of the event loop, so that input and painting get in
    // between however much work is waiting.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
        wakeUpPosted_ = false;
    }
    const auto until = std::chrono::steady_clock::now() + kTurn;
    while (!batch.empty()) {
        {
            // Released, with what it holds, before the next one runs.
            const std::function<void()> work = std::move(batch.front());
            batch.pop_front();
            work();
        }
        if (!batch.empty() && std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    if (batch.empty()) {
        return;
    }
    {
        // The rest keeps its place ahead of what was posted meanwhile.
        std::lock_guard lock(mutex_);
        batch.insert(batch.end(), std::make_move_iterator(work_.begin()),
                     std::make_move_iterator(work_.end()));
        work_ = std::move(batch);
        if (wakeUpPosted_) {
            return;
        }
        wakeUpPosted_ = true;
    }
    wakeUp();
}

// --- Media player ------------------------------------------------------------

namespace {

// Stands in when the media library cannot be opened: playing fails the way
// an unplayable file does, so the window shows its playback error.
class UnavailablePlayer : public MediaPlayer {
public:
    void play() override {
        if (auto report = std::exchange(*onFailure_, nullptr)) {
            report();
        }
    }
    void pause() override {}

    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override {
        *onFailure_ = std::move(onFailure);
        return std::make_unique<Observation>(onFailure_);
    }

private:
    class Observation : public PlaybackObservation {
    public:
        explicit Observation(std::shared_ptr<std::function<void()>> onFailure)
            : onFailure_(std::move(onFailure)) {}
        ~Observation() override { *onFailure_ = nullptr; }

    private:
        std::shared_ptr<std::function<void()>> onFailure_;
    };

    std::shared_ptr<std::function<void()>> onFailure_ = std::make_shared<std::function<void()>>();
};

} // namespace

QtMediaPlayerFactory::QtMediaPlayerFactory(std::function<MediaSide*()> side)
    : side_(std::move(side)) {}

std::shared_ptr<MediaPlayer> QtMediaPlayerFactory::makePlayer(const std::filesystem::path& file) {
    if (MediaSide* side = side_()) {
        return side->makePlayer(file);
    }
    return std::make_shared<UnavailablePlayer>();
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
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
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
    ChineseKinds kinds; // outlives the dialog, which does not own it
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setIconProvider(&kinds);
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
    dependencies.notices = std::make_shared<QtDownloadNotices>();
    return dependencies;
}

void useChineseQtTexts(QCoreApplication& application) {
    // Qt's base catalogue alone: the widgets' texts are all in it, and the
    // catalogues of modules the first screen does not use stay unread.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator; // without the catalogue Qt's texts stay English
    }
}

void preferGStreamerBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
}

} // namespace lumenkite::app
