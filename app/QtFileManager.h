#pragma once

#include "model/Desktop.h"

#include <filesystem>

namespace lumenkite::app {

// The desktop's file manager through org.freedesktop.FileManager1 on the
// session bus; without a bus or a file manager that answers, the folder that
// holds the file is opened instead.
class QtFileManager : public FileManager {
public:
    void showSelected(const std::filesystem::path& file) override;
    void open(const std::filesystem::path& location) override;
};

} // namespace lumenkite::app
