#pragma once

// The whole application as a user meets it: the real shell and window, the
// real model and Qt desktop services (main queue, QMediaPlayer, folder
// dialog), the real task-host and the built yt-dlp, ffmpeg and deno, with
// media served on 127.0.0.1. The test drives the window through its
// controls (typing, Return, clicks) and reads back what the window shows.

#include "app/App.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"

#include <QMainWindow>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMediaPlayer;
class QVideoSink;

namespace lumenkite::e2e {

using lumenkite::testing::ProcessEntry;
using lumenkite::testing::processTable;

// The process groups of the jobs this test process is running now: a job's
// child, task-host with yt-dlp's path among its arguments, makes a group
// named by its process id and puts yt-dlp in it.
std::vector<pid_t> runningJobGroups();

// Processes of `group` that have not ended, and every other process below
// this one that runs yt-dlp or ffmpeg. A zombie has ended: only its entry is
// left for a parent to collect.
std::vector<ProcessEntry> leftOverJobProcesses(pid_t group);

std::string describe(const std::vector<ProcessEntry>& processes);

using lumenkite::testing::settle;
using lumenkite::testing::waitUntil;

// The streams of `file` as ffprobe of the Tools folder reads them, one
// "<type>,<height>" entry each ("video,720", "audio,"); empty on failure.
std::vector<std::string> probedStreams(const std::filesystem::path& file);

// A port on 127.0.0.1 on which nothing listens: bound, then closed.
std::uint16_t closedPort();

// The hint that follows a tool's failure line.
extern const char* const kFailureHint;

class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    void SetUp() override;

    // The save location the application starts with.
    const std::filesystem::path& saveLocation() const { return saveLocation_.path(); }

    template <typename T = QWidget> T* find(const char* name) const;
    QString text(const char* labelName) const;
    // Shown as part of the window (not hidden by itself or a parent).
    bool shown(const char* name) const;

    // Clicks the button named `name`, which must be enabled and shown.
    void click(const char* name);
    // Empties the address field the way a user does (select all, delete).
    void clearAddressField();
    // Types `text` into the address field with key clicks.
    void typeAddress(const QString& text);
    // Pastes `text` into the address field through the clipboard (Ctrl+V).
    void pasteAddress(const QString& text);
    void pressReturnInAddressField();
    // Picks `label` in the quality picker with the keyboard.
    void pickQuality(const QString& label);
    // Picks `label` in the browser sign-in picker with the keyboard.
    void pickBrowser(const QString& label);
    // Opens the task log (if collapsed) and returns its text.
    QString shownLog();

    bool busy() const;
    // Waits for the running job to end.
    void waitForIdle(std::chrono::milliseconds deadline = std::chrono::seconds(240));
    // Types `address`, presses Return and waits for the parse to end.
    void parse(const QString& address);

    // The player of the window's video view, or null.
    QMediaPlayer* mediaPlayer() const;
    QVideoSink* videoSink() const;
    // Waits until the window's player plays and shows a picture that is not
    // of one colour.
    void expectPlaying(const std::filesystem::path& file);

    // The log lines that are tool output: no JSON document, no marker line.
    void expectOnlyToolOutput(const QString& log);

    lumenkite::app::QuitAnswer answer = lumenkite::app::QuitAnswer::keepDownloading;
    int questions = 0;
    int terminations = 0;
    std::unique_ptr<lumenkite::app::LumenkiteApp> app;

private:
    void pick(const char* pickerName, const QString& label);

    lumenkite::testing::TempDir saveLocation_;
};

template <typename T> T* WindowTest::find(const char* name) const {
    T* widget = app->window()->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace lumenkite::e2e
