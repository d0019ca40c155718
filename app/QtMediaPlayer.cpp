#include "app/QtMediaPlayer.h"

#include "app/MainThread.h"
#include "app/PathText.h"

#include <QAudioOutput>
#include <QLibrary>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <mutex>
#include <utility>

namespace lumenkite::app {

namespace {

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

// GStreamer's start, once per process, on whichever thread asks first. Qt's
// media backend starts a device monitor with every device provider
// GStreamer has; the Vulkan one opens every Vulkan driver on the machine to
// list its GPUs (with the software driver, a compiler starts as well), a
// third of a second or more on the main thread at the first player, for
// devices Qt never uses. Taken out of this process's copy of GStreamer's
// registry before Qt starts the monitor, it never runs.
void prepareGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        QLibrary gstreamer(QStringLiteral("gstreamer-1.0"), 0);
        using Init = void (*)(int*, char***);
        using Registry = void* (*)();
        using FindPlugin = void* (*)(void*, const char*);
        using RemovePlugin = void (*)(void*, void*);
        using Unref = void (*)(void*);
        const auto init = reinterpret_cast<Init>(gstreamer.resolve("gst_init"));
        const auto registry = reinterpret_cast<Registry>(gstreamer.resolve("gst_registry_get"));
        const auto find =
            reinterpret_cast<FindPlugin>(gstreamer.resolve("gst_registry_find_plugin"));
        const auto remove =
            reinterpret_cast<RemovePlugin>(gstreamer.resolve("gst_registry_remove_plugin"));
        const auto unref = reinterpret_cast<Unref>(gstreamer.resolve("gst_object_unref"));
        if (init == nullptr || registry == nullptr || find == nullptr || remove == nullptr ||
            unref == nullptr) {
            return; // Qt's backend starts GStreamer itself
        }
        init(nullptr, nullptr);
        if (void* vulkan = find(registry(), "vulkan")) {
            remove(registry(), vulkan);
            unref(vulkan);
        }
    });
}

namespace {

// A player made once GStreamer is ready.
std::unique_ptr<QMediaPlayer> preparedPlayer() {
    prepareGStreamer();
    return std::make_unique<QMediaPlayer>();
}

} // namespace

QtMediaPlayer::QtMediaPlayer(std::filesystem::path file)
    : file_(std::move(file)), player_(preparedPlayer()) {
    assertMainThread();
    // Always an audio output, also without any sound device: GStreamer then
    // plays the picture alone, but a file of sound alone stops at once with
    // an internal data stream error when nothing takes its sound.
    audio_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(audio_.get());
}

QtMediaPlayer::~QtMediaPlayer() {
    player_->stop();
    player_->setAudioOutput(nullptr);
}

void QtMediaPlayer::play() {
    assertMainThread();
    if (!sourceSet_) {
        sourceSet_ = true;
        player_->setSource(QUrl::fromLocalFile(toQString(file_)));
    }
    player_->play();
}

void QtMediaPlayer::pause() {
    assertMainThread();
    player_->pause();
}

std::unique_ptr<PlaybackObservation>
QtMediaPlayer::observeFailure(std::function<void()> onFailure) {
    assertMainThread();
    return std::make_unique<QtPlaybackObservation>(player_.get(), std::move(onFailure));
}

} // namespace lumenkite::app
