// The file manager adapter on a desktop where nothing can take a request:
// no xdg-open at all, or one that finds no program for the location (it
// ends with status 3, as xdg-utils' does then), and no file manager on the
// session bus. Each tells the model so, once; a desktop that takes the
// request tells it nothing.

#include "tests/app/AppTestSupport.h"

#include "app/QtFileManager.h"
#include "tests/app/PrivateDesktop.h"
#include "tests/support/Loopback.h"

#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lumenkite::app::testing {
namespace {

namespace fs = std::filesystem;
using lumenkite::testing::TempDir;

enum class Opener { records, missing, findsNoProgram };

struct OpenCase {
    const char* name;
    Opener opener;
    bool showSelected; // else open()
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

class NothingOpensTest : public ::testing::TestWithParam<OpenCase> {
protected:
    NothingOpensTest() : savedPath_(qgetenv("PATH")) {
        fs::create_directories(folder);
        lumenkite::testing::writeFile(folder, "山间小路.mp4", "");
        PrivateDesktop::current().forgetXdgOpenCalls();
        const fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        switch (GetParam().opener) {
        case Opener::records:
            break; // the private desktop's recording xdg-open
        case Opener::missing:
            qputenv("PATH", QByteArray::fromStdString(bin.string()));
            break;
        case Opener::findsNoProgram: {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                               "echo 'xdg-open: no method available for opening "
                                               "'\"$1\" >&2\n"
                                               "exit 3\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
            qputenv("PATH", QByteArray::fromStdString(bin.string()) + ':' + savedPath_);
            break;
        }
        }
    }
    ~NothingOpensTest() override { qputenv("PATH", savedPath_); }

    TempDir dir_;
    const fs::path folder = dir_.path() / "Lumenkite-1";
    const fs::path file = folder / "山间小路.mp4";

private:
    QByteArray savedPath_;
};

TEST_P(NothingOpensTest, TellsTheModelOnlyWhenNothingTookTheRequest) {
    QtFileManager fileManager;
    int unanswered = 0;
    const auto tell = [&unanswered] { ++unanswered; };
    if (GetParam().showSelected) {
        fileManager.showSelected(file, tell);
    } else {
        fileManager.open(file, tell);
    }
    // Until the opener has ended and gone; the file manager's answer on the
    // bus comes before the opener starts.
    ASSERT_TRUE(waitUntil([] {
        return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty() &&
               QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty();
    }));
    if (GetParam().opener == Opener::records) {
        EXPECT_EQ(PrivateDesktop::current().xdgOpenCalls().size(), 1u);
        EXPECT_EQ(unanswered, 0);
    } else {
        EXPECT_EQ(unanswered, 1);
    }
}

// The private bus has no file manager on it, so showing a file falls back
// to opening its folder.
INSTANTIATE_TEST_SUITE_P(
    FileManager, NothingOpensTest,
    ::testing::Values(OpenCase{"OpenWithOpener", Opener::records, false},
                      OpenCase{"ShowWithOpener", Opener::records, true},
                      OpenCase{"OpenWithoutOpener", Opener::missing, false},
                      OpenCase{"ShowWithoutOpener", Opener::missing, true},
                      OpenCase{"OpenWhereNoProgramFits", Opener::findsNoProgram, false},
                      OpenCase{"ShowWhereNoProgramFits", Opener::findsNoProgram, true}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenkite::app::testing
