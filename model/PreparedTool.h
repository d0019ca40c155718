#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lumenkite::prepared {

// An address that cannot answer: nothing listens on the discard port of the
// loopback interface, so resolving it fails at once, after yt-dlp has done
// everything it does before its first request.
inline constexpr std::string_view kUnanswerableAddress = "http://127.0.0.1:9/";

// What task-host is to run so that the yt-dlp program `tool` starts with
// the interpreter and the options its own first line names, loads itself
// and resolves the addresses of `warm` (a yt-dlp command line) through its
// public interface, with its output thrown away, and then waits: it says
// "R" on its standard input once it is ready ("F" when preparing failed),
// reads its arguments from there, each ended by a NUL byte, up to the end of
// the input, and runs yt-dlp's own entry point with them, as `tool` run with
// those arguments would. An input that ends without a whole list ends it
// quietly. Absent when `tool` is not a Python program.
std::optional<std::vector<std::string>> command(const std::filesystem::path& tool,
                                                const std::vector<std::string>& warm);

// Tells one version of a file from another at the same path: what a
// replaced or updated tool changes.
struct FileIdentity {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Absent when the file cannot be read.
std::optional<FileIdentity> identify(const std::filesystem::path& file);

} // namespace lumenkite::prepared
