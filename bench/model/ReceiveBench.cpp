// One million mixed output lines through VideoModel::receive on one thread,
// as the main thread sees them during a long download: progress lines and
// log lines of assorted length, Chinese and emoji included, with one
// observer attached (the window). Prints a markdown table.
//
// Baselines measured in the same run: the first 100,000 lines, and the same
// lines into a log that is cleared every 50 lines so it stays short. A pass
// of a million lines takes about a second, long enough for the processor's
// speed to change on a shared machine, so the passes are repeated (the two
// kinds alternating) and each figure is the median over the passes, each
// ratio the median of ratios taken within one pass or one pair of passes.

#include "bench/Statistics.h"
#include "commands/Text.h"
#include "model/Model.h"
#include "tests/model/VideoModelTesting.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumenkite;
using lumenkite::bench::median;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kWindow = 100'000;
constexpr double kGoalMicroseconds = 2.0;
constexpr double kGrowthGoal = 1.25;
constexpr int kPasses = 7;

class NoQueue : public MainQueue {
public:
    void post(std::function<void()>) override {}
};

std::vector<std::string> makeLines() {
    std::mt19937 random(42);
    auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::vector<std::string> words = {
        "[download]", "Destination:", "视频",     "正在", "下载",  "😀",    "👨‍👩‍👧",
        "🇨🇳",         "WARNING:",     "fragment", "HTTP", "Error", "合并", "é",
        "abc",        "0123456789",
    };
    std::vector<std::string> lines;
    lines.reserve(8192);
    for (std::size_t i = 0; i < 8192; ++i) {
        if (i % 5 < 2) { // two in five are progress lines
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "LK_PROGRESS: %5.1f%%| %5.2fMiB/s|00:%02zu",
                          static_cast<double>(pick(1001)) / 10.0,
                          static_cast<double>(pick(9999)) / 100.0, pick(60));
            lines.emplace_back(buffer);
            continue;
        }
        // Mostly short lines, some long, a few past the 2000-character cut.
        const std::size_t roll = pick(100);
        const std::size_t words_ = roll < 70 ? 2 + pick(12) : roll < 98 ? 20 + pick(60) : 800;
        std::string line;
        for (std::size_t w = 0; w < words_; ++w) {
            line += words[pick(words.size())];
            line += ' ';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Run {
    double firstWindow = 0; // µs per line
    double lastWindow = 0;
    double all = 0;
    std::size_t signals = 0;
    std::size_t logLength = 0;
};

Run run(const std::vector<std::string>& lines, std::size_t clearEvery) {
    ModelDependencies dependencies;
    dependencies.mainQueue = std::make_shared<NoQueue>();
    dependencies.resourceDirectory = "/nonexistent";
    dependencies.downloadsFolder = "/nonexistent";
    auto model = VideoModel::create(dependencies);
    std::size_t signals = 0;
    auto subscription = model->observe([&signals] { ++signals; });
    // Lines count only while a job runs.
    VideoModelTesting::setBusy(*model, true);
    const Uuid token = model->token();

    Run result;
    const auto start = Clock::now();
    auto windowStart = start;
    for (std::size_t i = 0; i < kLines; ++i) {
        if (clearEvery != 0 && i % clearEvery == 0) {
            VideoModelTesting::setLog(*model, {});
        }
        model->receive(lines[i % lines.size()], token);
        if ((i + 1) % kWindow == 0) {
            const auto now = Clock::now();
            const double perLine =
                std::chrono::duration<double, std::micro>(now - windowStart).count() / kWindow;
            if (i + 1 == kWindow) {
                result.firstWindow = perLine;
            }
            result.lastWindow = perLine;
            windowStart = now;
        }
    }
    result.all = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kLines;
    result.signals = signals;
    result.logLength = text::graphemeCount(model->log());
    return result;
}

const char* met(bool ok) {
    return ok ? "yes" : "NO";
}

template <typename Figure> double medianOf(const std::vector<Run>& runs, Figure figure) {
    std::vector<double> values;
    for (const Run& r : runs) {
        values.push_back(figure(r));
    }
    return median(values);
}

} // namespace

int main() {
    const auto lines = makeLines();
    run(lines, 0); // warm-up: caches, allocator, ICU data
    std::vector<Run> bounded, shortLog;
    std::vector<double> fullVsShort;
    for (int pass = 0; pass < kPasses; ++pass) {
        bounded.push_back(run(lines, 0));
        shortLog.push_back(run(lines, 50));
        fullVsShort.push_back(bounded.back().all / shortLog.back().all);
    }
    const double all = medianOf(bounded, [](const Run& r) { return r.all; });
    const double growth =
        medianOf(bounded, [](const Run& r) { return r.lastWindow / r.firstWindow; });
    const double fullRatio = median(fullVsShort);

    std::printf("One million mixed lines through VideoModel::receive, %d passes "
                "(log at %zu characters at the end, %zu change signals a pass)\n\n",
                kPasses, bounded.front().logLength, bounded.front().signals);
    std::printf("| figure | baseline | value | ratio | goal | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| µs per line, all 1,000,000 | — | %.3f | — | < %.1f µs | %s |\n", all,
                kGoalMicroseconds, met(all < kGoalMicroseconds));
    std::printf("| µs per line, last 100k vs first 100k | %.3f | %.3f | %.2f | ≤ %.2f | %s |\n",
                medianOf(bounded, [](const Run& r) { return r.firstWindow; }),
                medianOf(bounded, [](const Run& r) { return r.lastWindow; }), growth, kGrowthGoal,
                met(growth <= kGrowthGoal));
    std::printf("| µs per line, full log vs log cleared every 50 lines | %.3f | %.3f | %.2f | ≤ "
                "%.2f | %s |\n",
                medianOf(shortLog, [](const Run& r) { return r.all; }), all, fullRatio, kGrowthGoal,
                met(fullRatio <= kGrowthGoal));
    return 0;
}
