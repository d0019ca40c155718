#pragma once

// Fakes of the desktop services the model reaches for playback and file
// actions, and a model wired to them on a fake main queue.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenkite::testing {

// A player that records play and pause and reports a failure when the test
// says so, from a thread of its own as a media engine does.
class FakePlayer : public MediaPlayer {
public:
    explicit FakePlayer(std::filesystem::path file);

    void play() override { ++plays; }
    void pause() override { ++pauses; }
    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override;

    // Calls the failure handler on another thread and waits for it. False
    // (and nothing called) when no observation is in place.
    bool fail();
    // An observation handle is alive.
    bool observed() const;

    const std::filesystem::path file;
    int plays = 0;
    int pauses = 0;

private:
    struct Observer {
        std::mutex mutex;
        std::function<void()> onFailure;
    };
    std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
};

// Makes FakePlayers and keeps every one it made, oldest first.
class FakePlayerFactory : public MediaPlayerFactory {
public:
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override;
    void prepare() override { ++prepared; }
    std::vector<std::shared_ptr<FakePlayer>> made;
    int prepared = 0;
};

class FakeFileManager : public FileManager {
public:
    struct Call {
        std::string action; // "showSelected" or "open"
        std::filesystem::path location;
        friend bool operator==(const Call&, const Call&) = default;
    };
    void showSelected(const std::filesystem::path& file, Unanswered unanswered) override {
        calls.push_back({"showSelected", file});
        answer(std::move(unanswered));
    }
    void open(const std::filesystem::path& location, Unanswered unanswered) override {
        calls.push_back({"open", location});
        answer(std::move(unanswered));
    }
    std::vector<Call> calls;
    // Nothing on this desktop takes a request.
    bool nothingAnswers = false;

private:
    void answer(Unanswered unanswered) const {
        if (nothingAnswers) {
            unanswered();
        }
    }
};

// Answers with `answer`, and remembers where each question started.
class FakeChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path>
    chooseFolder(const std::filesystem::path& startingAt) override {
        askedAt.push_back(startingAt);
        return answer;
    }
    std::optional<std::filesystem::path> answer;
    std::vector<std::filesystem::path> askedAt;
};

// Keeps what it was told, oldest first.
class FakeNotices : public DownloadNotices {
public:
    void downloadFinished(const std::filesystem::path& file) override { finished.push_back(file); }
    void downloadFailed(const std::string& message) override { failed.push_back(message); }
    std::vector<std::filesystem::path> finished;
    std::vector<std::string> failed;
};

// A model with the fakes above, a fake queue, the given resource directory
// and save location.
struct DesktopModel {
    DesktopModel(const std::filesystem::path& resourceDirectory,
                 const std::filesystem::path& downloadsFolder);
    // Lets every job end and the model go, so no worker outlives the queue.
    ~DesktopModel();

    // Drains the queue until the model is idle, its workers are done and
    // nothing is left to run.
    bool settle(std::chrono::milliseconds deadline = std::chrono::seconds(60));

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakePlayerFactory> players = std::make_shared<FakePlayerFactory>();
    std::shared_ptr<FakeFileManager> files = std::make_shared<FakeFileManager>();
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
    std::shared_ptr<VideoModel> model;
};

} // namespace lumenkite::testing
