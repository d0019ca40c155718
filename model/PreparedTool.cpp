/*
 * Builds the command line that starts a yt-dlp program under the interpreter named on its own "#!"
 * line, and fingerprints a file by its stat data. command() reads that line through
 * interpreterLine(), keeps the interpreter and its options, and refuses any interpreter whose name
 * does not begin with "python". It then appends "-c", the embedded bootstrap script, the tool's
 * path and the warming command line, so the script sees the tool as sys.argv[1]. identify() gives
 * a FileIdentity that compares equal only when path, device, inode, size and modification time all
 * match.
 */
#include "model/PreparedTool.h"

#include <array>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace lumenkite::prepared {
namespace {

// Run by the interpreter as `-c` with the tool's path and the warming
// command line after it. It writes nothing to the output before its
// hand-over: what it prints while preparing goes to the null device.
constexpr std::string_view kBootstrap = R"py(import os
import select
import signal
import sys


def leave(*_):
    os._exit(0)


# Until it has its arguments, an interrupt (the application gone) ends it
# quietly, without a traceback.
signal.signal(signal.SIGINT, leave)
tool, warm = sys.argv[1], sys.argv[2:]
sys.argv[:] = [tool]
sys.path.insert(0, tool)
saved = os.dup(1), os.dup(2)
quiet = os.open(os.devnull, os.O_WRONLY)
os.dup2(quiet, 1)
os.dup2(quiet, 2)
answer = b'F'


def asked():
    # The arguments (or the end of the input) have come: the job waits, and
    # what is left to warm is warmed by the run itself.
    return bool(select.select([0], [], [], 0)[0])


try:
    import yt_dlp

    class Silent:
        def debug(self, message):
            pass

        info = warning = error = debug

    # Asked already (the click came at once): the run builds what it needs
    # itself, once, rather than after a second build here.
    if not asked():
        parsed = yt_dlp.parse_options(warm)
        options = dict(parsed.ydl_opts, quiet=True, no_warnings=True, logger=Silent())
        with yt_dlp.YoutubeDL(options) as ydl:
            for url in parsed.urls:
                if asked():
                    break
                try:
                    ydl.extract_info(url, download=False)
                except Exception:
                    pass
            try:
                if not asked():
                    ydl.process_ie_result({'id': 'x', 'title': 'x', 'formats': [
                        {'format_id': 'x', 'url': parsed.urls[0], 'ext': 'mp4'}]}, download=False)
            except Exception:
                pass
            try:
                if not asked():
                    from yt_dlp.postprocessor import FFmpegPostProcessor
                    FFmpegPostProcessor(ydl).available
            except Exception:
                pass
    answer = b'R'
except BaseException:
    pass
finally:
    sys.stdout.flush()
    sys.stderr.flush()
    os.dup2(saved[0], 1)
    os.dup2(saved[1], 2)
    for fd in (*saved, quiet):
        os.close(fd)
try:
    os.write(0, answer)
except OSError:
    pass
chunks = []
while chunk := os.read(0, 65536):
    chunks.append(chunk)
data = b''.join(chunks)
if not data.endswith(b'\0'):
    os._exit(0)
arguments = [os.fsdecode(argument) for argument in data[:-1].split(b'\0')]
null = os.open(os.devnull, os.O_RDONLY)
os.dup2(null, 0)
os.close(null)
signal.signal(signal.SIGINT, signal.default_int_handler)
if answer != b'R':
    os.execv(tool, [tool, *arguments])
sys.argv[:] = [tool, *arguments]
sys.exit(yt_dlp.main())
)py";

// Only this many bytes are read, so a "#!" line of 256 bytes or more has no line feed in the
// buffer and counts as none.
constexpr std::size_t kFirstLineLimit = 256;

// The words of the tool's first line after "#!", or nothing for a file that
// has none.
std::vector<std::string> interpreterLine(const std::filesystem::path& tool) {
    std::ifstream file(tool, std::ios::binary);
    std::array<char, kFirstLineLimit> head{};
    file.read(head.data(), head.size());
    // gcount() is the number of bytes actually read: fewer for a short file, and zero for a file
    // that could not be opened, which then has no "#!" line.
    const std::string_view text(head.data(), static_cast<std::size_t>(file.gcount()));
    const std::size_t end = text.find('\n');
    if (!text.starts_with("#!") || end == std::string_view::npos) {
        return {};
    }
    // Splits on whitespace after "#!", e.g. "#!/usr/bin/env -S python3 -I\n" gives "/usr/bin/env",
    // "-S", "python3", "-I".
    std::istringstream words{std::string(text.substr(2, end - 2))};
    std::vector<std::string> result;
    for (std::string word; words >> word;) {
        result.push_back(word);
    }
    return result;
}

} // namespace

std::optional<std::vector<std::string>> command(const std::filesystem::path& tool,
                                                const std::vector<std::string>& warm) {
    std::vector<std::string> line = interpreterLine(tool);
    // "/usr/bin/env -S python3 -I -u": env finds the interpreter on PATH, as
    // it does when the system starts the tool; -S only splits the one word
    // the system hands it, and the words here are split already.
    std::size_t interpreter = 0;
    // Only the file name is compared, so env at any path is recognised.
    if (!line.empty() && std::filesystem::path(line[0]).filename() == "env") {
        interpreter = 1;
        if (line.size() > 1 && line[1] == "-S") {
            // E.g. "/usr/bin/env", "-S", "python3", "-u" becomes "/usr/bin/env", "python3", "-u",
            // with index 1 at python3.
            line.erase(line.begin() + 1);
        }
    }
    // Fails for a bare env with no word after it, or for any interpreter such as "bash". A name
    // like "python3.12" passes because only the prefix is checked.
    if (line.size() <= interpreter ||
        !std::filesystem::path(line[interpreter]).filename().string().starts_with("python")) {
        return std::nullopt;
    }
    // Placed after the shebang's own options, so options such as -I still apply to the bootstrap
    // run.
    line.emplace_back("-c");
    line.emplace_back(kBootstrap);
    // Becomes sys.argv[1] in the script, and the warm words become the rest of its argv.
    line.push_back(tool.string());
    line.insert(line.end(), warm.begin(), warm.end());
    return line;
}

std::optional<FileIdentity> identify(const std::filesystem::path& file) {
    struct stat status {};
    // stat() follows symbolic links, so the identity is that of the file a link leads to. A
    // missing or inaccessible file gives nothing.
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds are folded into one number, e.g. 5 s and 250 ns give 5,000,000,250.
    constexpr long long kNanoseconds = 1'000'000'000;
    return FileIdentity{
        .path = file,
        .device = status.st_dev,
        .inode = status.st_ino,
        .size = status.st_size,
        .modifiedNanoseconds = status.st_mtim.tv_sec * kNanoseconds + status.st_mtim.tv_nsec,
    };
}

} // namespace lumenkite::prepared
