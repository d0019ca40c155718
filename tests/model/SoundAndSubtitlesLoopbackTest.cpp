// Sound-only downloads and subtitles with the real yt-dlp and ffmpeg,
// fetching pages and media served on 127.0.0.1; what was saved is read back
// with ffprobe.

#include "model/Model.h"
#include "process/ProcessTask.h"
#include "tests/model/DesktopFakes.h"
#include "tests/model/ModelOnLoopback.h"
#include "tests/support/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One stream of a file as ffprobe sees it.
struct Stream {
    std::string type;     // "video", "audio", "subtitle"
    std::string codec;    // "aac", "mov_text", …
    std::string language; // its language tag, or ""
    bool picture = false; // an attached picture: cover art
};

// The field `key` of one line of ffprobe's compact output.
std::string field(const std::string& line, const std::string& key) {
    const std::string prefix = key + "=";
    std::stringstream fields(line);
    for (std::string item; std::getline(fields, item, '|');) {
        if (item.starts_with(prefix)) {
            return item.substr(prefix.size());
        }
    }
    return {};
}

std::vector<Stream> probedStreams(const fs::path& file) {
    auto task = ProcessTask::create();
    std::vector<Stream> streams;
    const RunResult result = task->run(
        testing::builtToolDirectory() / "ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name:stream_tags=language:stream_disposition=attached_pic", "-of",
         "compact=p=0", file.string()},
        RunOptions{.grouped = false, .timeLimit = 60000ms}, [&streams](std::string_view text) {
            const std::string line(text);
            if (line.find("codec_type=") == std::string::npos) {
                return;
            }
            streams.push_back({field(line, "codec_type"), field(line, "codec_name"),
                               field(line, "tag:language"),
                               field(line, "disposition:attached_pic") == "1"});
        });
    EXPECT_EQ(result.status, 0) << file;
    return streams;
}

std::vector<std::string> typesOf(const std::vector<Stream>& streams) {
    std::vector<std::string> types;
    for (const Stream& s : streams) {
        types.push_back(s.picture ? "cover" : s.type);
    }
    return types;
}

std::vector<std::string> subtitleLanguages(const std::vector<Stream>& streams) {
    std::vector<std::string> languages;
    for (const Stream& s : streams) {
        if (s.type == "subtitle") {
            languages.push_back(s.language);
        }
    }
    return languages;
}

// Whether the python3 that yt-dlp starts with (the first on PATH) has
// mutagen, with which yt-dlp puts a cover into an Opus file. The package
// depends on Debian's; a python3 of another installation may lack it.
bool pythonHasMutagen() {
    auto task = ProcessTask::create();
    const RunResult result =
        task->run("/usr/bin/env", {"python3", "-c", "import mutagen"},
                  RunOptions{.grouped = false, .timeLimit = 60000ms}, [](std::string_view) {});
    return result.status == 0;
}

struct Case {
    const char* name;
    std::string (*media)();
    Quality quality;
    SubtitleChoice subtitles;
    // What the parse says about the chosen languages.
    std::optional<std::string> availability;
    const char* extension;
    // The file's streams, in order ("cover" for an attached picture).
    std::vector<std::string> streams;
    // The languages of its subtitle tracks, in order.
    std::vector<std::string> embedded;
    // The tags of the SRT files beside it, by name.
    std::vector<std::string> beside;
    // After "已保存：" and the file's name.
    std::string statusNote;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

const Case kCases[] = {
    {"chinese_and_english_subtitles_embedded_and_beside",
     &testing::Media::subtitled,
     Quality::high,
     SubtitleChoice::chineseAndEnglish,
     "有中文字幕，有英文字幕",
     ".mp4",
     {"video", "audio", "subtitle", "subtitle", "subtitle"},
     {"zho", "zho", "eng"},
     {"en", "zh-Hans", "zh-TW"},
     ""},
    {"english_subtitles_only",
     &testing::Media::subtitled,
     Quality::standard,
     SubtitleChoice::english,
     "有英文字幕",
     ".mp4",
     {"video", "audio", "subtitle"},
     {"eng"},
     {"en"},
     ""},
    {"no_subtitles_chosen_takes_none",
     &testing::Media::subtitled,
     Quality::high,
     SubtitleChoice::none,
     std::nullopt,
     ".mp4",
     {"video", "audio"},
     {},
     {},
     ""},
    {"none_in_the_language_still_saves_and_says_so",
     &testing::Media::mp4,
     Quality::high,
     SubtitleChoice::chinese,
     "没有中文字幕",
     ".mp4",
     {"video", "audio"},
     {},
     {},
     "（未找到中文字幕）"},
    {"sound_of_a_stream_with_picture_and_its_poster_as_cover",
     &testing::Media::withPoster,
     Quality::audioOnly,
     SubtitleChoice::none,
     std::nullopt,
     ".m4a",
     {"audio", "cover"},
     {},
     {},
     ""},
    {"a_sound_only_stream",
     &testing::Media::sound,
     Quality::audioOnly,
     SubtitleChoice::none,
     std::nullopt,
     ".m4a",
     {"audio"},
     {},
     {},
     ""},
    {"the_sound_only_stream_of_separate_streams",
     &testing::Media::dash,
     Quality::audioOnly,
     SubtitleChoice::none,
     std::nullopt,
     ".m4a",
     {"audio"},
     {},
     {},
     ""},
    // The M4A holds the text tracks beside its cover, as the MP4 does.
    {"sound_with_subtitles_embedded_beside_its_cover",
     &testing::Media::subtitled,
     Quality::audioOnly,
     SubtitleChoice::chineseAndEnglish,
     "有中文字幕，有英文字幕",
     ".m4a",
     {"audio", "subtitle", "subtitle", "subtitle", "cover"},
     {"zho", "zho", "eng"},
     {"en", "zh-Hans", "zh-TW"},
     ""},
    // Opus in Ogg holds no text track: the files beside are all there is,
    // and the status says where they are.
    {"opus_sound_keeps_its_subtitles_beside_and_says_so",
     &testing::Media::subtitledWebm,
     Quality::audioOnly,
     SubtitleChoice::chinese,
     "有中文字幕",
     ".opus",
     {"audio", "cover"},
     {},
     {"zh-Hans", "zh-TW"},
     "（Opus 文件不能内嵌字幕，字幕已另存在同一文件夹的 .srt 文件中）"},
};

class SoundAndSubtitles : public testing::ModelOnLoopback,
                          public ::testing::WithParamInterface<Case> {
protected:
    VideoModel& model() override { return *subject.model; }
    testing::FakeMainQueue& queue() override { return *subject.queue; }

    testing::TempDir downloads;
    testing::DesktopModel subject{testing::builtResourceDirectory(), downloads.path()};
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_P(SoundAndSubtitles, SavesWhatWasChosen) {
    const Case& c = GetParam();
    if (std::string_view(c.extension) == ".opus") {
        LUMENKITE_REQUIRE_TOOLS(pythonHasMutagen(),
                                "the python3 on PATH has no mutagen (Debian's python3-mutagen)");
    }
    model().setSubtitles(c.subtitles);
    model().setQuality(c.quality);
    parse(server.url(c.media()));
    EXPECT_EQ(model().subtitleAvailability(), c.availability);

    ASSERT_NO_FATAL_FAILURE(downloadToTheEnd());
    ASSERT_TRUE(model().savedFile()) << model().status() << "\n"
                                     << model().error().value_or("") << "\n"
                                     << model().log();
    const fs::path file = *model().savedFile();
    EXPECT_EQ(file.extension(), c.extension);
    EXPECT_EQ(model().status(), "已保存：" + file.filename().string() + c.statusNote);
    EXPECT_FALSE(model().error());

    const std::vector<Stream> streams = probedStreams(file);
    EXPECT_EQ(typesOf(streams), c.streams) << model().log();
    EXPECT_EQ(subtitleLanguages(streams), c.embedded);
    for (const Stream& s : streams) {
        if (s.type == "subtitle") {
            EXPECT_EQ(s.codec, "mov_text") << "the text tracks of MP4 and M4A";
        }
    }

    std::vector<std::string> beside;
    for (const subtitles::Sidecar& saved : subtitles::sidecarsBeside(file)) {
        beside.push_back(saved.tag);
        std::ifstream in(saved.file);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(subtitles::readSrt(text).size(), 2u) << saved.file;
    }
    EXPECT_EQ(beside, c.beside);
    // Nothing else of the run stays behind: no picture, no WebVTT file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1 + c.beside.size());
}

INSTANTIATE_TEST_SUITE_P(Choices, SoundAndSubtitles, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace lumenkite
