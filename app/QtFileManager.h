#pragma once

#include "model/Desktop.h"

#include <filesystem>

namespace lumenkite::app {

// The desktop's file manager through org.freedesktop.FileManager1 on the
// session bus; without a bus or a file manager that answers, the folder that
// holds the file is opened instead. Locations are opened with xdg-open; when
// there is none, or it finds no program for the location, the request is
// unanswered.
class QtFileManager : public FileManager {
public:
    void showSelected(const std::filesystem::path& file, Unanswered unanswered) override;
    void open(const std::filesystem::path& location, Unanswered unanswered) override;
};

} // namespace lumenkite::app
