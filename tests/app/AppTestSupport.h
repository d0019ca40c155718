#pragma once

// A real ContentView over a real model on Qt's event loop, with a scripted
// yt-dlp (tests/model's FakeTools) and recording fakes for the player, the
// file manager and the folder chooser.

#include "app/ContentView.h"
#include "app/QtMainQueue.h"
#include "app/QtMediaPlayerFactory.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/QtWait.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenkite::app::testing {

class FakePlayer : public MediaPlayer {
public:
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    std::unique_ptr<PlaybackObservation> observeFailure(std::function<void()> onFailure) override {
        failure = std::move(onFailure);
        return std::make_unique<PlaybackObservation>();
    }
    int plays = 0;
    int pauses = 0;
    std::function<void()> failure;
};

class FakePlayers : public MediaPlayerFactory {
public:
    std::shared_ptr<MediaPlayer> makePlayer(const std::filesystem::path& file) override {
        files.push_back(file);
        return std::make_shared<FakePlayer>();
    }
    std::vector<std::filesystem::path> files;
};

class FakeFileManager : public FileManager {
public:
    void showSelected(const std::filesystem::path& file, Unanswered /*unanswered*/) override {
        calls.push_back("showSelected " + file.string());
    }
    void open(const std::filesystem::path& location, Unanswered /*unanswered*/) override {
        calls.push_back("open " + location.string());
    }
    std::vector<std::string> calls;
};

class FakeFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path>
    chooseFolder(const std::filesystem::path& startingAt) override {
        startedAt.push_back(startingAt);
        return answer;
    }
    std::optional<std::filesystem::path> answer;
    std::vector<std::filesystem::path> startedAt;
};

inline constexpr const char* kDownloads = "/home/user/Downloads";

using lumenkite::testing::settle;
using lumenkite::testing::waitUntil;

// Types `text` the way an input method commits it (QTest cannot type CJK).
void commitText(QWidget* widget, const QString& text);

// The tools, the fakes and a model on Qt's main-thread queue. The fixture
// releases the model at the end and waits until its last job has let go.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture();
    ~ModelFixture() override;

    ModelDependencies dependencies();
    // yt-dlp prints one line and then runs until it is stopped.
    void useRunningTool();
    // yt-dlp prints the metadata document `json`.
    void useVideoTool(const std::string& json);
    // Parses a valid address with a yt-dlp that keeps running; returns once
    // the model is busy.
    void startRunningJob();

    lumenkite::testing::FakeTools tools;
    std::shared_ptr<FakePlayers> players = std::make_shared<FakePlayers>();
    std::shared_ptr<FakeFileManager> fileManager = std::make_shared<FakeFileManager>();
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<VideoModel> model;

    void releaseModel();
};

// ModelFixture with a shown ContentView.
class ViewFixture : public ModelFixture {
protected:
    ViewFixture();
    ~ViewFixture() override;

    template <typename T> T* find(const char* name) const {
        T* widget = view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Shown as part of the window (not hidden by itself or a parent).
    bool shown(const char* name) const;

    std::unique_ptr<ContentView> view;
};

} // namespace lumenkite::app::testing
