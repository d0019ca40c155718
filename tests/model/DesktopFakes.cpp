/*
 * Provides the fake desktop services and the test model wired to them. FakePlayer keeps its
 * failure handler in a shared, mutex-guarded Observer, so an observation handle can clear it even
 * after the player is gone. DesktopModel hands the fakes to VideoModel, waits for the model to go
 * idle in settle(), and drains the queue on teardown until the model is destroyed.
 */
#include "tests/model/DesktopFakes.h"

#include <thread>

namespace lumenkite::testing {

namespace {
class FakeObservation : public PlaybackObservation {
public:
    explicit FakeObservation(std::function<void()> end) : end_(std::move(end)) {}
    // Dropping the handle clears the handler, which ends the observation.
    ~FakeObservation() override { end_(); }

private:
    std::function<void()> end_;
};
} // namespace

FakePlayer::FakePlayer(std::filesystem::path playing) : file(std::move(playing)) {}

std::unique_ptr<PlaybackObservation> FakePlayer::observeFailure(std::function<void()> onFailure) {
    {
        std::lock_guard lock(observer_->mutex);
        observer_->onFailure = std::move(onFailure);
    }
    // The handle may outlive the player; it holds the shared part only.
    return std::make_unique<FakeObservation>([observer = observer_] {
        std::lock_guard lock(observer->mutex);
        observer->onFailure = nullptr;
    });
}

bool FakePlayer::fail() {
    std::function<void()> handler;
    {
        std::lock_guard lock(observer_->mutex);
        // The handler is copied under the lock and called outside it, so an observation ending
        // during the call cannot deadlock.
        handler = observer_->onFailure;
    }
    if (!handler) {
        return false;
    }
    // Joining makes fail() return only after the handler has run on its own thread.
    std::thread(handler).join();
    return true;
}

bool FakePlayer::observed() const {
    std::lock_guard lock(observer_->mutex);
    return static_cast<bool>(observer_->onFailure);
}

std::shared_ptr<MediaPlayer> FakePlayerFactory::makePlayer(const std::filesystem::path& file) {
    made.push_back(std::make_shared<FakePlayer>(file));
    return made.back();
}

DesktopModel::DesktopModel(const std::filesystem::path& resourceDirectory,
                           const std::filesystem::path& downloadsFolder) {
    ModelDependencies deps = dependencies(queue, resourceDirectory, downloadsFolder);
    deps.players = players;
    deps.fileManager = files;
    deps.folderChooser = chooser;
    deps.notices = notices;
    model = VideoModel::create(std::move(deps));
}

DesktopModel::~DesktopModel() {
    std::weak_ptr<VideoModel> weak = model;
    model.reset();
    // Queued jobs may still hold the model, so the queue keeps running until the last reference is
    // gone.
    queue->waitFor([&weak] { return weak.expired(); });
}

bool DesktopModel::settle(std::chrono::milliseconds deadline) {
    return queue->waitFor(
        [this] {
            // An idle model alone is not enough, since a worker may still post a result to the
            // queue.
            return !model->busy() && VideoModelTesting::allWorkersFinished(*model) &&
                   queue->pending() == 0;
        },
        deadline);
}

} // namespace lumenkite::testing
