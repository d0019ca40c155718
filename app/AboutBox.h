#pragma once

// The About box, "关于岚舟": the application's version and the versions of
// the tools it runs, yt-dlp, ffmpeg and deno, as the copies in its Tools
// folder report them, with the Qt it runs on: what a bug report needs.
//
// Each tool is asked in a process of its own, started through task-host as
// every tool run is. Until its answer is in, the tool's row reads
// "正在读取…": opening the box never waits for a tool. A tool that cannot be
// asked, fails, or does not answer within the time limit gets a sentence
// starting "无法读取" that says why, followed by the tool's own last line on
// standard error when it wrote one. Closing the box stops the tools still
// being asked. Main thread only (checked: MainThread.h).
//
// Each version is shown in a label named "version-<name>" (name: lumenkite,
// yt-dlp, ffmpeg, deno, qt). yt-dlp is the copy the jobs run, bundled or
// updated (label "source-yt-dlp" says which); the box offers to update it
// ("更新 yt-dlp…") and to return to the bundled copy ("恢复内置版本"), each
// of which closes the box.

#include <QDialog>

#include <chrono>
#include <filesystem>
#include <functional>

namespace lumenkite::app {

// The yt-dlp the jobs run, and what the box may do about it.
struct AboutYtDlp {
    // Empty: the tools folder's own.
    std::filesystem::path executable;
    // The deno cache made for an updated copy.
    std::filesystem::path denoCache;
    bool updated = false;
    // No job runs and updates can be made: the two buttons are enabled.
    bool canChange = false;
    std::function<void()> update;
    std::function<void()> restore;
};

class AboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kAnswerTimeLimit{20};

    explicit AboutBox(const std::filesystem::path& toolDirectory, QWidget* parent = nullptr,
                      std::chrono::milliseconds answerTimeLimit = kAnswerTimeLimit,
                      const AboutYtDlp& ytDlp = {});
    ~AboutBox() override;

    AboutBox(const AboutBox&) = delete;
    AboutBox& operator=(const AboutBox&) = delete;
};

} // namespace lumenkite::app
