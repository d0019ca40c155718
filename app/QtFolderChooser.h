#pragma once

#include "model/Desktop.h"

#include <filesystem>
#include <optional>

namespace lumenkite::app {

// A folder dialog over the active window, "选择保存位置": folders only, new
// folders allowed, confirmed with "保存到这里". It opens at the save location,
// or the nearest folder above it that exists, else at home.
class QtFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path>
    chooseFolder(const std::filesystem::path& startingAt) override;
};

} // namespace lumenkite::app
