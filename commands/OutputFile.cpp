#include "commands/OutputFile.h"

#include "commands/OutputMarkers.h"
#include "commands/Paths.h"
#include "commands/Text.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace lumenkite::Commands {
namespace {

// The video extensions, and the two a sound-only download saves.
constexpr std::array<std::string_view, 10> kVideoExtensions = {"mp4", "mkv", "webm", "mov", "m4v",
                                                               "flv", "ts",  "ogg",  "m4a", "opus"};

// The payload is yt-dlp's JSON rendering of the path: one string literal and
// nothing else.
std::optional<std::string> decodedJSONString(std::string_view payload) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(payload.data(), payload.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::string_view text;
    if (root.get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return std::string(text);
}

// Absolute (against the current directory), then ".." and "." removed by
// the text alone, then symbolic links resolved for the part that exists.
// Lexical first: "run/link/../x" means "run/x" whatever "link" points to.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    std::filesystem::path result =
        std::filesystem::weakly_canonical(absolute.lexically_normal(), error);
    if (error) {
        return std::nullopt;
    }
    return result;
}

// weakly_canonical resolves the links of the part of a path that exists and
// keeps the rest as written, so a link whose target is missing stays in the
// result as a name that passes for a file inside the folder, and leads
// wherever its target later appears.
bool keepsADanglingLink(const std::filesystem::path& path) {
    std::error_code error;
    for (std::filesystem::path part = path; part.has_relative_path(); part = part.parent_path()) {
        const std::filesystem::file_status status = std::filesystem::symlink_status(part, error);
        if (std::filesystem::is_symlink(status)) {
            return true;
        }
        if (std::filesystem::exists(status)) {
            return false; // resolved from here up
        }
    }
    return false;
}

} // namespace

bool hasVideoExtension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return std::any_of(kVideoExtensions.begin(), kVideoExtensions.end(),
                       [extension](std::string_view known) {
                           return text::equalsIgnoringAsciiCase(extension, known);
                       });
}

std::optional<std::filesystem::path> outputFile(std::string_view line,
                                                const std::filesystem::path& folder) {
    if (!line.starts_with(markers::kFile)) {
        return std::nullopt;
    }
    const std::optional<std::string> decoded =
        decodedJSONString(line.substr(markers::kFile.size()));
    // No file-system path can hold a NUL byte; the system would cut it there.
    if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> file = resolved(*decoded);
    const std::optional<std::filesystem::path> root = resolved(folder);
    if (!file || !root) {
        return std::nullopt;
    }
    const std::string inside = paths::withTrailingSeparator(*root);
    if (!file->string().starts_with(inside) || !hasVideoExtension(*file) ||
        keepsADanglingLink(*file)) {
        return std::nullopt;
    }
    return file;
}

} // namespace lumenkite::Commands
