#pragma once

// Puts a model into a state for a test: the fields only the model's own
// operations write, and its private bookkeeping. Every write raises the
// change signal as the model's own writes do.

#include "model/VideoModel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumenkite {

struct VideoModelTesting {
    static void setInfo(VideoModel& model, std::optional<VideoInfo> value) {
        model.setInfo(std::move(value));
    }
    static void setFolder(VideoModel& model, std::filesystem::path value) {
        model.setFolder(std::move(value));
    }
    static void setBusy(VideoModel& model, bool value) { model.setBusy(value); }
    static void setStatus(VideoModel& model, std::string value) {
        model.setStatus(std::move(value));
    }
    static void setError(VideoModel& model, std::optional<std::string> value) {
        model.setError(std::move(value));
    }
    static void setProgress(VideoModel& model, std::optional<double> value) {
        model.setProgress(value);
    }
    static void setTransfer(VideoModel& model, std::string value) {
        model.setTransfer(std::move(value));
    }
    // Replaces the whole log with `value`, as it is.
    static void setLog(VideoModel& model, std::string value) { model.setLog(std::move(value)); }
    static void setSavedFile(VideoModel& model, std::optional<std::filesystem::path> value) {
        model.setSavedFile(std::move(value));
    }
    static void setPlayer(VideoModel& model, std::shared_ptr<MediaPlayer> value) {
        model.setPlayer(std::move(value));
    }
    static void setPlaybackError(VideoModel& model, std::optional<std::string> value) {
        model.setPlaybackError(std::move(value));
    }
    // The download flow sets the run folder; it is not built here.
    static void setRunFolder(VideoModel& model, std::optional<std::filesystem::path> folder) {
        model.runFolder_ = std::move(folder);
    }

    // The running job's task while the model is busy.
    static const std::shared_ptr<ProcessTask>& task(const VideoModel& model) { return model.task_; }
    // True when every job's worker has posted its last piece of work.
    static bool allWorkersFinished(const VideoModel& model) { return model.workers_.allFinished(); }
};

} // namespace lumenkite
