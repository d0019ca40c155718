#include "model/VideoModel.h"

#include "commands/Commands.h"
#include "process/ToolDirectory.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace lumenkite {

namespace {
constexpr std::string_view kInitialStatus = "粘贴一个视频链接，开始解析。";
} // namespace

std::shared_ptr<VideoModel> VideoModel::create(ModelDependencies dependencies) {
    assert(dependencies.mainQueue && "the model needs a main-thread queue");
    return std::shared_ptr<VideoModel>(new VideoModel(std::move(dependencies)));
}

VideoModel::VideoModel(ModelDependencies dependencies)
    : dependencies_(std::move(dependencies)), folder_(dependencies_.downloadsFolder),
      status_(kInitialStatus), token_(Uuid::random()) {}

VideoModel::~VideoModel() {
    // A worker holds the model strongly until its run has returned and hands
    // that hold to the main thread, so the workers still listed here are past
    // their run: joining them waits at most for them to post their result.
    assert(std::none_of(workers_.begin(), workers_.end(),
                        [](const Worker& worker) {
                            return worker.thread.get_id() == std::this_thread::get_id();
                        }) &&
           "the model must be released on the main thread (see MainQueue)");
    workers_.clear();
}

// --- Change signal ------------------------------------------------------------

VideoModel::Subscription::Subscription(std::weak_ptr<VideoModel> model, std::uint64_t id)
    : model_(std::move(model)), id_(id) {}

VideoModel::Subscription::Subscription(Subscription&& other) noexcept
    : model_(std::move(other.model_)), id_(std::exchange(other.id_, 0)) {}

VideoModel::Subscription& VideoModel::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        model_ = std::move(other.model_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

VideoModel::Subscription::~Subscription() { reset(); }

void VideoModel::Subscription::reset() {
    if (auto model = model_.lock(); model && id_ != 0) {
        model->unsubscribe(id_);
    }
    model_.reset();
    id_ = 0;
}

VideoModel::Subscription VideoModel::observe(std::function<void()> observer) {
    const std::uint64_t id = nextObserverId_++;
    observers_.push_back(
        Observer{id, std::make_shared<const std::function<void()>>(std::move(observer))});
    return Subscription(weak_from_this(), id);
}

void VideoModel::unsubscribe(std::uint64_t id) {
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [id](const Observer& o) { return o.id == id; });
    if (it == observers_.end()) {
        return;
    }
    if (notifying_ > 0) {
        // The signal is being raised over this list: leave the slot, empty.
        it->call.reset();
        observersToCompact_ = true;
        return;
    }
    observers_.erase(it);
}

void VideoModel::willChange() {
    // Indices, not iterators: an observer may subscribe or unsubscribe while
    // it is being called.
    ++notifying_;
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto call = observers_[i].call) {
            (*call)();
        }
    }
    if (--notifying_ == 0 && observersToCompact_) {
        std::erase_if(observers_, [](const Observer& o) { return !o.call; });
        observersToCompact_ = false;
    }
}

// --- Published fields ---------------------------------------------------------

void VideoModel::setInput(std::string value) {
    willChange();
    input_ = std::move(value);
}

void VideoModel::setShowLog(bool value) {
    willChange();
    showLog_ = value;
}

void VideoModel::setInfo(std::optional<VideoInfo> value) {
    willChange();
    info_ = std::move(value);
}

void VideoModel::setQuality(Quality value) {
    willChange();
    quality_ = value;
}

void VideoModel::setBrowser(BrowserSession value) {
    willChange();
    browser_ = value;
}

void VideoModel::setFolder(std::filesystem::path value) {
    willChange();
    folder_ = std::move(value);
}

void VideoModel::setBusy(bool value) {
    willChange();
    busy_ = value;
}

void VideoModel::setStatus(std::string value) {
    willChange();
    status_ = std::move(value);
}

void VideoModel::setError(std::optional<std::string> value) {
    willChange();
    error_ = std::move(value);
}

void VideoModel::setProgress(std::optional<double> value) {
    willChange();
    progress_ = value;
}

void VideoModel::setTransfer(std::string value) {
    willChange();
    transfer_ = std::move(value);
}

void VideoModel::setLog(std::string value) {
    willChange();
    log_ = TaskLog(std::move(value));
}

void VideoModel::setSavedFile(std::optional<std::filesystem::path> value) {
    willChange();
    savedFile_ = std::move(value);
}

void VideoModel::setPlayer(std::shared_ptr<MediaPlayer> value) {
    willChange();
    player_ = std::move(value);
}

void VideoModel::setPlaybackError(std::optional<std::string> value) {
    willChange();
    playbackError_ = std::move(value);
}

// --- Derived values -----------------------------------------------------------

bool VideoModel::canDownload() const {
    if (busy_ || !info_) {
        return false;
    }
    // A failed validation is "no value", which never equals a parsed address
    // (parsedURL is present whenever info is).
    return Commands::validatedURL(input_) == parsedURL_;
}

std::filesystem::path VideoModel::toolDirectory() const {
    return lumenkite::toolDirectory(dependencies_.resourceDirectory);
}

bool VideoModel::toolsReady() const { return lumenkite::toolsReady(toolDirectory()); }

} // namespace lumenkite
