/*
 * Checks paths::withoutTrailingSeparators and paths::withTrailingSeparator on a table: a run of
 * trailing slashes becomes none or exactly one, the root stays "/", and an empty path gains a
 * single "/".
 */
#include "commands/Paths.h"

#include <gtest/gtest.h>

namespace lumenkite {
namespace {

TEST(Paths, SeparatorsAtTheEndAreWrittenOnceOrNotAtAll) {
    const struct {
        const char* path;
        const char* without;
        const char* with;
    } cases[] = {
        {"/a/b", "/a/b", "/a/b/"},
        {"/a/b/", "/a/b", "/a/b/"},
        {"/a/b//", "/a/b", "/a/b/"},
        {"/视频 工具/", "/视频 工具", "/视频 工具/"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"a", "a", "a/"},
        {"", "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(paths::withoutTrailingSeparators(c.path), c.without);
        EXPECT_EQ(paths::withTrailingSeparator(c.path), c.with);
    }
}

} // namespace
} // namespace lumenkite
