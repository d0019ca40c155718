// The parse flow against a scripted yt-dlp, run through the real task-host.

#include "commands/Commands.h"
#include "commands/InputError.h"
#include "model/Model.h"
#include "tests/model/ModelTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenkite {
namespace {

namespace fs = std::filesystem;
using testing::FakeTools;
using testing::ModelUnderTest;

// The address typed in every case; some cases add blanks around it to show that validation trims
// it.
constexpr const char* kAddress = "https://video.example.com/watch?v=1";
// A valid single-video record; its 65-second duration must show as "1:05".
constexpr const char* kVideo =
    R"({"title": "一段视频 🎬", "duration": 65, "extractor": "generic", "is_live": false})";
constexpr const char* kUnreadable = "无法读取视频信息，请查看日志。";
constexpr const char* kParsed = "解析完成，选择下载或播放。";
constexpr const char* kListError = "请输入单个视频的页面链接，暂不支持播放列表。";

// Each test gets a fresh scripted tool set and a model built on its resource directory.
class ParseFlow : public ::testing::Test {
protected:
    VideoModel& model() { return *subject.model; }
    testing::FakeMainQueue& queue() { return *subject.queue; }
    // Waits until the model is idle, every worker has finished and the main queue is empty, so no
    // work still in flight can change the model during the assertions. Because ASSERT_TRUE only
    // returns from this helper, callers that need the result check it again.
    void parseAndWait() {
        model().parse();
        ASSERT_TRUE(queue().waitFor([this] {
            return !model().busy() && VideoModelTesting::allWorkersFinished(model()) &&
                   queue().pending() == 0;
        }));
    }
    // A successful parse of kAddress, as later cases start from.
    void parseVideo() {
        // The "default" scenario prints kVideo and exits with status 0.
        tools.scenario("default", {kVideo}, 0);
        model().setInput(kAddress);
        parseAndWait();
        ASSERT_TRUE(model().info());
    }

    FakeTools tools;
    // Declared after tools, so tools is built first and its resource directory exists when the
    // model is made.
    ModelUnderTest subject{tools.resourceDirectory()};
};

// A table row: an empty error means the parse must succeed, and status is the exact text expected
// at the end.
struct ParseCase {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> error;
    std::string status;
};

// Which output reads how is ParseOutcome's (ParseOutcomeTest); here each way
// out of the completion reaches the model.
TEST_F(ParseFlow, EachKindOfOutputEndsInItsOwnState) {
    const ParseCase cases[] = {
        {"metadata after warnings",
         {"WARNING: [generic] Falling back on generic information extractor",
          "WARNING: no JS runtime", kVideo},
         std::nullopt,
         kParsed},
        {"two lines with a brace: only the later one counts",
         {kVideo, "{not a record"},
         kUnreadable,
         "解析失败"},
        {"playlist",
         {R"({"_type": "playlist", "title": "列表"})"},
         kListError,
         "请使用单个视频链接"},
    };
    // One fixture serves every row, so each row resets the scenario, the input and the error
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.scenario("default", c.lines, 0);
        // Blanks before and a newline after, so the parsedURL check below proves the address was
        // trimmed.
        model().setInput(std::string("  ") + kAddress + "\n");
        // An earlier error, so the check just after parse() shows that starting a parse clears it.
        VideoModelTesting::setError(model(), "previous");

        model().parse();
        // Right after parse() returns, before the tool finishes: busy, the parsing status, and no
        // info, parsed address or error.
        EXPECT_TRUE(model().busy());
        EXPECT_EQ(model().status(), "正在解析视频链接…");
        EXPECT_FALSE(model().info());
        EXPECT_FALSE(model().parsedURL());
        EXPECT_FALSE(model().error());
        // Only waits for busy to clear, so this is the state at completion itself.
        ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }));

        EXPECT_EQ(model().error(), c.error);
        EXPECT_EQ(model().status(), c.status);
        // Info, parsed address and canDownload all follow success, because the trimmed input still
        // equals the parsed address.
        const bool parsed = !c.error;
        EXPECT_EQ(model().info().has_value(), parsed);
        EXPECT_EQ(model().parsedURL().has_value(), parsed);
        EXPECT_EQ(model().canDownload(), parsed);
        if (parsed) {
            EXPECT_EQ(model().parsedURL(), kAddress); // trimmed by validation
        }
        // A metadata line is never logged; every other line is.
        EXPECT_FALSE(model().log().starts_with('{'));
        EXPECT_EQ(model().log().find("\n{"), std::string::npos);
        EXPECT_EQ(model().log().starts_with("WARNING: [generic]"), parsed);
    }
}

// The failure sends the user to the log, so the log says what went wrong,
// also when the tool wrote nothing else there.
TEST_F(ParseFlow, UnreadableMetadataIsExplainedInTheLog) {
    // The explanations appended to the log: one when no line starts with "{", one when such a line
    // can't be read as a record. Each ends with a newline.
    const std::string none = "yt-dlp 没有给出视频信息：输出中没有以“{”开头的元数据行。\n";
    const std::string broken =
        "yt-dlp 给出的视频信息无法读取：元数据不是有效的 JSON，或缺少标题等必需字段。\n";
    // The last row shows that the explanation comes after the tool's own lines instead of
    // replacing them.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string log;
    } cases[] = {
        {"no output at all", {}, none},
        {"a metadata line cut short", {R"({"title": "一段视)"}, broken},
        {"a record without a title", {R"({"duration": 3})"}, broken},
        {"warnings, then a broken line",
         {"WARNING: [generic] Falling back on generic information extractor", "{not a record"},
         "WARNING: [generic] Falling back on generic information extractor\n" + broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.scenario("default", c.lines, 0);
        model().setInput(kAddress);
        parseAndWait();

        EXPECT_EQ(model().error(), kUnreadable);
        EXPECT_EQ(model().status(), "解析失败");
        EXPECT_EQ(model().log(), c.log);
    }
}

TEST_F(ParseFlow, ASuccessfulParseStoresTheRecordAndRunsTheInfoCommand) {
    parseVideo();
    EXPECT_EQ(model().info()->title, "一段视频 🎬");
    EXPECT_EQ(model().info()->extractor, "generic");
    // 65 seconds reads as one minute and five seconds.
    EXPECT_EQ(model().info()->durationText(), "1:05");
    EXPECT_FALSE(model().error());

    const auto received = tools.received("default");
    // At least the program, "--" and the address.
    ASSERT_GE(received.size(), 3u);
    // The first argument received is the fake yt-dlp in the tool directory; the rest must equal
    // Commands::info for the same address, with no browser session.
    EXPECT_EQ(received.front(), (tools.toolDirectory() / "yt-dlp").string());
    const std::vector<std::string> expected =
        Commands::info(kAddress, tools.toolDirectory(), BrowserSession::none);
    EXPECT_EQ(std::vector<std::string>(received.begin() + 1, received.end()), expected);
    EXPECT_EQ(received.back(), kAddress);
    // The address comes last, right after "--", so it can't be taken as an option.
    EXPECT_EQ(received[received.size() - 2], "--");
}

TEST_F(ParseFlow, TheAddressIsTheOneValidatedWhenTheParseStarted) {
    // The script waits for a release file before printing the record, so the parse is still
    // running while the input is edited.
    tools.scenarioScript("default", "while [ ! -e \"$here/release\" ]; do sleep 0.02; done\n"
                                    "echo '" +
                                        std::string(kVideo) + "'\n");
    model().setInput(kAddress);
    model().parse();
    // Editing the input mid-parse must not change which address the result is stored for.
    model().setInput("https://video.example.com/other");
    testing::writeFile(tools.root() / "release", "");
    ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }));

    EXPECT_EQ(model().status(), kParsed);
    EXPECT_EQ(model().parsedURL(), kAddress);
    // The stored address no longer matches the input, so downloading is refused until the input
    // trims back to it.
    EXPECT_FALSE(model().canDownload());
    model().setInput(std::string(" ") + kAddress + "\t");
    EXPECT_TRUE(model().canDownload());
}

TEST_F(ParseFlow, DownloadingIsAllowedOnlyForTheParsedAddressWhileIdle) {
    parseVideo();
    struct Edit {
        const char* name;
        std::string input;
        bool busy;
        bool canDownload;
    };
    // Downloading needs an idle model and an input that trims to the parsed address; any other
    // valid address, an invalid one or an empty one is refused.
    const Edit edits[] = {
        {"as parsed", kAddress, false, true},
        {"while a job runs", kAddress, true, false},
        {"another valid address", "https://video.example.com/watch?v=2", false, false},
        {"text that does not validate", "video.example.com", false, false},
        {"empty", "", false, false},
        {"back, with blanks around it", std::string("\t ") + kAddress + "  ", false, true},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        model().setInput(edit.input);
        // Forces busy without starting a job, to test that condition alone.
        VideoModelTesting::setBusy(model(), edit.busy);
        EXPECT_EQ(model().canDownload(), edit.canDownload);
    }
}

// A parse refused before starting sets only the error; the earlier info, parsed address, status
// and log stay as they were.
TEST_F(ParseFlow, ARefusedAddressOrMissingToolChangesOnlyTheError) {
    parseVideo();
    const std::string log = model().log();

    model().setInput("not an address");
    model().parse();
    EXPECT_EQ(model().error(), errorDescription(InputError::invalidURL));
    EXPECT_TRUE(model().info());
    EXPECT_EQ(model().parsedURL(), kAddress);
    EXPECT_EQ(model().status(), kParsed);
    EXPECT_EQ(model().log(), log);

    // Removing ffprobe from the tool directory is enough for the tool check to refuse the parse.
    fs::remove(tools.toolDirectory() / "ffprobe");
    model().setInput(kAddress);
    model().parse();
    EXPECT_EQ(model().error(), errorDescription(InputError::missingTools));
    EXPECT_TRUE(model().info());
    EXPECT_EQ(model().status(), kParsed);
    // No job was started: the model is idle and nothing was posted to the main queue.
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(queue().pending(), 0u);
}

// The busy check comes before validation: an invalid input while busy neither sets the error nor
// notifies observers.
TEST_F(ParseFlow, AParseWhileBusyChangesNothingNotEvenTheError) {
    model().setInput("not an address");
    VideoModelTesting::setBusy(model(), true);
    int signals = 0;
    auto subscription = model().observe([&signals] { ++signals; });
    model().parse();
    EXPECT_EQ(signals, 0);
    EXPECT_FALSE(model().error());
}

TEST_F(ParseFlow, ACancelledParseLeavesNoUnfinishedFolderNote) {
    // A run folder left from before, which starting a parse must clear.
    VideoModelTesting::setRunFolder(model(), tools.root() / "Lumenkite-old");
    // Prints "ready" and then loops forever, so only cancel() can end it.
    tools.scenarioScript("default", "echo ready\nwhile :; do sleep 0.05; done\n");
    model().setInput(kAddress);
    model().parse();
    EXPECT_FALSE(model().runFolder());
    // Waiting for "ready" means the process is surely running when it is cancelled.
    ASSERT_TRUE(queue().waitFor([this] { return model().log() == "ready\n"; }));
    model().cancel();
    ASSERT_TRUE(queue().waitFor([this] { return !model().busy(); }));

    EXPECT_EQ(model().status(), "已取消");
    // Cancelling adds nothing to the log and leaves no info.
    EXPECT_EQ(model().log(), "ready\n");
    EXPECT_FALSE(model().info());
}

} // namespace
} // namespace lumenkite
