#pragma once

// The model's desktop interfaces (model/Desktop.h) carried out with Qt.

#include "model/Desktop.h"

#include <QObject>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

class QAudioOutput;
class QMediaPlayer;

namespace lumenkite::app {

// Runs posted work on Qt's event loop of the main thread, in posting order.
//
// Threads: post() from any thread; everything else on the main thread. Work
// is kept here, not in Qt's event queue, so that work never run is destroyed
// with the queue, which the model releases on the main thread. Events posted
// to the application only wake the queue and hold it weakly.
class QtMainQueue : public MainQueue, public std::enable_shared_from_this<QtMainQueue> {
public:
    static std::shared_ptr<QtMainQueue> create();
    void post(std::function<void()> work) override;

private:
    QtMainQueue() = default;
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool wakeUpPosted_ = false;
};

// One file in a QMediaPlayer with a QAudioOutput. The source is set at the
// first play(), after the failure observation is in place, so no failure of
// the file is lost. Main thread only.
class QtMediaPlayer : public MediaPlayer {
public:
    explicit QtMediaPlayer(std::filesystem::path file);
    ~QtMediaPlayer() override;

    void play() override;
    void pause() override;
    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override;

    // For the video view and its controls.
    QMediaPlayer* mediaPlayer() const { return player_.get(); }
    QAudioOutput* audioOutput() const { return audio_.get(); }

private:
    std::filesystem::path file_;
    bool sourceSet_ = false;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_;
};

class QtMediaPlayerFactory : public MediaPlayerFactory {
public:
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override;
};

// The desktop's file manager through org.freedesktop.FileManager1 on the
// session bus; without a bus or a file manager that answers, the folder that
// holds the file is opened instead.
class QtFileManager : public FileManager {
public:
    void showSelected(const std::filesystem::path& file) override;
    void open(const std::filesystem::path& location) override;
};

// A folder dialog over the active window: folders only, new folders allowed,
// confirmed with "保存到这里".
class QtFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const std::filesystem::path& startingAt) override;
};

// The desktop's Downloads folder.
std::filesystem::path downloadsFolder();

// Everything the model needs, made for this desktop.
ModelDependencies desktopDependencies();

// Qt's GStreamer media backend, unless the user picked another one: the
// FFmpeg backend of Qt 6.4 crashes without an audio device. Call before the
// QApplication exists.
void preferGStreamerBackend();

} // namespace lumenkite::app
