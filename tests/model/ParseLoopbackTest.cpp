// The parse flow with the real yt-dlp, reading media served on 127.0.0.1.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/RequireTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;

// The sum of the segment lengths an HLS media playlist declares.
double playlistDuration(const fs::path& playlist) {
    std::ifstream in(playlist);
    double total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#EXTINF:")) {
            total += std::strtod(line.c_str() + 8, nullptr);
        }
    }
    return total;
}

class ParseLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        LUMENKITE_REQUIRE_TOOLS(model().toolsReady(),
                                "the built Tools folder is incomplete: run scripts/setup");
    }
    VideoModel& model() { return *subject.model; }
    void parse(const std::string& address) {
        model().setInput(address);
        model().parse();
        ASSERT_TRUE(model().busy());
        ASSERT_TRUE(subject.queue->waitFor([this] { return !model().busy(); },
                                           std::chrono::seconds(150)));
        ASSERT_EQ(model().status(), "解析完成，选择下载或播放。")
            << model().error().value_or("") << "\n" << model().log();
        ASSERT_TRUE(model().info());
    }

    testing::ModelUnderTest subject{testing::builtResourceDirectory()};
    testing::LoopbackServer server{testing::Media::root()};
};

TEST_F(ParseLoopback, AnHlsStreamReportsTitleSourceAndDuration) {
    const std::string address = server.url(testing::Media::hls());
    parse(address);

    const VideoInfo& info = *model().info();
    EXPECT_EQ(info.title, "index");
    EXPECT_EQ(info.extractor, "generic");
    ASSERT_TRUE(info.duration);
    const double declared = playlistDuration(testing::Media::root() / testing::Media::hls());
    EXPECT_NEAR(*info.duration, declared, 0.5);
    EXPECT_TRUE(std::regex_match(info.durationText(), std::regex("[0-9]+:[0-5][0-9]")))
        << info.durationText();
    EXPECT_NE(info.durationText(), "时长未知");
    EXPECT_EQ(model().parsedURL(), address);
    EXPECT_TRUE(model().canDownload());
}

TEST_F(ParseLoopback, ADirectFileHasNoDuration) {
    parse(server.url(testing::Media::mp4()));

    const VideoInfo& info = *model().info();
    EXPECT_EQ(info.title, "clip");
    EXPECT_EQ(info.extractor, "generic");
    EXPECT_FALSE(info.duration);
    EXPECT_EQ(info.durationText(), "时长未知");
}

} // namespace
} // namespace lumenkite
