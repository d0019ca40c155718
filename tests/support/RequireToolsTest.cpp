/*
 * Checks LUMENKITE_REQUIRE_TOOLS under several values of CI. ScopedCi sets the variable around
 * each case and puts the old value back afterwards. reported runs a check under an intercepting
 * reporter and copies what it recorded, so the macro's skip or failure lands in a list instead of
 * on the running test. One test expects a single result per CI value, either a skip or a fatal
 * failure, carrying the message. The other expects no result at all when the tool is present.
 */
#include "tests/support/RequireTools.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace lumenkite::testing {
namespace {

// Sets CI for the life of the object (nothing: unset), and puts back what
// was there.
class ScopedCi {
public:
    // The old value is saved before it is overwritten; the optional keeps an unset CI apart from
    // an empty one.
    explicit ScopedCi(const char* value) {
        if (const char* old = std::getenv("CI")) {
            old_ = old;
        }
        value ? ::setenv("CI", value, 1) : ::unsetenv("CI");
    }
    ~ScopedCi() { old_ ? ::setenv("CI", old_->c_str(), 1) : ::unsetenv("CI"); }
    // A copy would restore CI a second time when it was destroyed.
    ScopedCi(const ScopedCi&) = delete;
    ScopedCi& operator=(const ScopedCi&) = delete;

private:
    std::optional<std::string> old_;
};

// FAIL and GTEST_SKIP return from the enclosing function, so the macro needs a function returning
// void.
void requireMissingTool() {
    LUMENKITE_REQUIRE_TOOLS(false, "no yt-dlp in "
                                       << "/tools");
}
void requirePresentTool() {
    LUMENKITE_REQUIRE_TOOLS(true, "never said");
}

// What the check reports to GoogleTest, intercepted so that this test
// itself is neither skipped nor failed by it.
std::vector<::testing::TestPartResult> reported(void (*check)()) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check();
    }
    // The block has closed, so the real reporter is back and this test's own assertions report
    // normally.
    std::vector<::testing::TestPartResult> copied;
    for (int i = 0; i < results.size(); ++i) {
        copied.push_back(results.GetTestPartResult(i));
    }
    return copied;
}

TEST(RequireTools, AMissingToolSkipsButFailsInContinuousIntegration) {
    // An empty value, "false" and "0" behave like an unset CI; any other value makes a missing
    // tool fail.
    const struct {
        const char* ci; // nothing: CI unset
        bool fails;
    } cases[] = {
        {nullptr, false}, {"", false}, {"false", false}, {"0", false}, {"true", true}, {"1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ci ? c.ci : "(unset)");
        const ScopedCi ci(c.ci);
        const auto results = reported(&requireMissingTool);
        ASSERT_EQ(results.size(), 1u);
        const ::testing::TestPartResult& result = results.front();
        EXPECT_EQ(result.fatally_failed(), c.fails);
        EXPECT_EQ(result.skipped(), !c.fails);
        // The chained operands arrive joined: "no yt-dlp in " << "/tools" gives "no yt-dlp in
        // /tools".
        EXPECT_NE(std::string(result.message()).find("no yt-dlp in /tools"), std::string::npos)
            << result.message();
    }
}

TEST(RequireTools, PresentToolsReportNothing) {
    // The cast lets the braced list deduce const char* for both of its elements.
    for (const char* value : {static_cast<const char*>(nullptr), "true"}) {
        const ScopedCi ci(value);
        EXPECT_TRUE(reported(&requirePresentTool).empty());
    }
}

} // namespace
} // namespace lumenkite::testing
