#pragma once

// The base of the tests that run the model with the real yt-dlp against
// media served on 127.0.0.1.

#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/RequireTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lumenkite::testing {

class ModelOnLoopback : public ::testing::Test {
protected:
    virtual VideoModel& model() = 0;
    virtual FakeMainQueue& queue() = 0;

    void SetUp() override {
        LUMENKITE_REQUIRE_TOOLS(model().toolsReady(),
                                "the built Tools folder is incomplete: run scripts/setup");
    }

    // Parses `address` as the window does and waits for the result; fails
    // with the status, the error and the log unless the video can then be
    // downloaded.
    void parse(const std::string& address) {
        model().setInput(address);
        model().parse();
        ASSERT_TRUE(model().busy()) << model().error().value_or("");
        ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }, std::chrono::seconds(150)));
        ASSERT_EQ(model().status(), "解析完成，选择下载或播放。")
            << model().error().value_or("") << "\n"
            << model().log();
        ASSERT_TRUE(model().info());
        ASSERT_TRUE(model().canDownload());
    }

    // Downloads the parsed video as "下载视频" does and waits for the end,
    // however it ends.
    void downloadToTheEnd() {
        model().download(false);
        ASSERT_TRUE(model().busy()) << model().error().value_or("");
        ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }, std::chrono::seconds(300)));
    }
};

} // namespace lumenkite::testing
