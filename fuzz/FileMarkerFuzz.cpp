// The file marker: whatever the tool prints, the file it names is one inside
// the run folder, however the folder is spelled and whatever links lie in it.
#include "commands/Commands.h"
#include "commands/OutputMarkers.h"
#include "fuzz/FuzzSupport.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using lumenkite::fuzz::jsonString;
using lumenkite::fuzz::require;

// A real run folder with links that stay inside it, links that leave it and
// links that lead nowhere, next to a sibling whose name begins like it. Made
// once per process, removed at its end.
class Scene {
public:
    Scene() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumenkite-fuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        base_ = fs::canonical(pattern);
        run_ = base_ / "run";
        const fs::path outside = base_ / "outside";
        fs::create_directories(run_ / "sub" / "deeper");
        fs::create_directories(outside);
        fs::create_directories(base_ / "run-other");
        for (const fs::path& file : {run_ / "v.mp4", run_ / "sub" / "w.mkv", outside / "o.mp4",
                                     base_ / "run-other" / "r.webm", base_ / "run.mp4"}) {
            std::ofstream(file) << "x";
        }
        fs::create_directory_symlink("sub", run_ / "in");
        fs::create_directory_symlink("sub/deeper", run_ / "in-deeper");
        fs::create_directory_symlink("../outside", run_ / "out");
        fs::create_directory_symlink(outside, run_ / "abs-out");
        fs::create_directory_symlink("..", run_ / "up");
        fs::create_directory_symlink("/", run_ / "root");
        fs::create_symlink("loop", run_ / "loop");
        fs::create_symlink("../outside/o.mp4", run_ / "o.mp4");
        fs::create_symlink("sub/w.mkv", run_ / "w.mkv");
        fs::create_symlink("../outside/missing.mp4", run_ / "lost.mp4");
        fs::create_symlink("missing/x.mp4", run_ / "nowhere.mp4");
        fs::create_directory_symlink("run", base_ / "run-link");
        struct stat status {};
        require(::stat(run_.c_str(), &status) == 0, "the run folder exists");
        runDevice_ = status.st_dev;
        runInode_ = status.st_ino;
    }
    ~Scene() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const fs::path& base() const { return base_; }
    const fs::path& run() const { return run_; }

    // The ways a caller may name the same run folder.
    std::array<fs::path, 4> runSpellings() const {
        return {run_, run_.string() + "/", base_ / "run-link",
                base_ / "." / "sub-none" / ".." / "run"};
    }

    // Whether `file` lies in the run folder, told by the identity of its
    // folders rather than by their names: one of its existing ancestors is
    // the run folder itself.
    bool isInsideRun(const fs::path& file) const {
        for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
            struct stat status {};
            if (::lstat(folder.c_str(), &status) == 0) {
                if (S_ISLNK(status.st_mode)) {
                    return false;
                }
                if (status.st_dev == runDevice_ && status.st_ino == runInode_) {
                    return true;
                }
            }
            if (folder == folder.root_path()) {
                break;
            }
        }
        return false;
    }

private:
    fs::path base_;
    fs::path run_;
    dev_t runDevice_ = 0;
    ino_t runInode_ = 0;
};

const Scene& scene() {
    static const Scene instance;
    return instance;
}

std::string fileLine(std::string_view path) {
    return std::string(lumenkite::markers::kFile) + jsonString(path);
}

// The line the input stands for: its first byte chooses whether the rest is
// the whole line or a path written into a marker, as it is or below the run
// folder or its parent.
std::string lineOf(std::string_view input) {
    if (input.empty()) {
        return {};
    }
    const std::string_view rest = input.substr(1);
    switch (static_cast<unsigned char>(input[0]) % 4) {
    case 0:
        return std::string(rest);
    case 1:
        return fileLine(scene().run().string() + "/" + std::string(rest));
    case 2:
        return fileLine(scene().base().string() + "/" + std::string(rest));
    default:
        return fileLine(rest);
    }
}

void checkFound(const fs::path& file) {
    require(file.is_absolute(), "a file is an absolute path");
    require(file == file.lexically_normal(), "a file is a normal path");
    for (const fs::path& part : file) {
        require(part != "." && part != "..", "a file path has no dot parts");
    }
    require(!file.filename().empty() && file.filename().string().find('.') != std::string::npos,
            "a file has an extension");
    require(scene().isInsideRun(file), "a file lies inside the run folder");
    std::error_code error;
    require(!fs::is_symlink(file, error), "a file is no link");
    require(lumenkite::Commands::outputFile(fileLine(file.string()), scene().run()) == file,
            "a found file, marked again, is found again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = lineOf(lumenkite::fuzz::asText(data, size));
    const std::optional<fs::path> file = lumenkite::Commands::outputFile(line, scene().run());
    for (const fs::path& spelling : scene().runSpellings()) {
        require(lumenkite::Commands::outputFile(line, spelling) == file,
                "the folder's spelling changes nothing");
    }
    if (file) {
        checkFound(*file);
    }
    return 0;
}
