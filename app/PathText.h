#pragma once

// A path as Qt's text and back. Paths are bytes; the application runs with
// a UTF-8 locale, as Qt's file functions assume.

#include <QString>

#include <filesystem>

namespace lumenkite::app {

inline QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

inline std::filesystem::path toPath(const QString& text) {
    return {text.toStdString()};
}

} // namespace lumenkite::app
