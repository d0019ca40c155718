#pragma once

// The model's desktop interfaces (model/Desktop.h) carried out with Qt.

#include "app/MediaSide.h"
#include "model/Desktop.h"

#include <QObject>

#include <chrono>
class QCoreApplication;

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace lumenkite::app {

// Runs posted work on Qt's event loop of the main thread, in posting order,
// a few milliseconds of it in one turn of the event loop.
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
    // How long one turn of the event loop runs posted work before it lets
    // the window have its own turn.
    static constexpr std::chrono::milliseconds kTurn{4};

    QtMainQueue() = default;
    void wakeUp();
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool wakeUpPosted_ = false;
};

// Players of the media library (MediaSide.h), which is opened at the first
// player. When it cannot be opened, the players fail at play() the way an
// unplayable file does.
class QtMediaPlayerFactory : public MediaPlayerFactory {
public:
    explicit QtMediaPlayerFactory(std::function<MediaSide*()> side = mediaSide);
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override;

private:
    std::function<MediaSide*()> side_;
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
    std::optional<std::filesystem::path>
    chooseFolder(const std::filesystem::path& startingAt) override;
};

// The desktop's Downloads folder.
std::filesystem::path downloadsFolder();

// Everything the model needs, made for this desktop.
ModelDependencies desktopDependencies();

// Qt's own texts (the folder chooser, the standard dialog buttons, the
// context menus of text fields) in Simplified Chinese like every other text
// of the window, whatever language the system speaks. Call right after the
// QApplication exists, before any window is built.
void useChineseQtTexts(QCoreApplication& application);

// Qt's GStreamer media backend, unless the user picked another one: the
// FFmpeg backend of Qt 6.4 crashes without an audio device. Call before the
// QApplication exists.
void preferGStreamerBackend();

} // namespace lumenkite::app
