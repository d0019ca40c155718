// Drives the real window through a download for scripts/screenshots: the
// same shell, model and Qt desktop services as the application, with the
// save location and the address handed in. At each state worth a picture it
// prints "SHOT <name>" and waits until <shots>/<name>.png exists.
//
//   lumenkite-screenshot-driver <shots folder> <save folder> <address>
//                               [<failing address> <long-title address>]
//
// With the two further addresses it goes on to the saved state (downloaded
// without playing), a failed parse, a long title, and the folder chooser.

#include "app/App.h"
#include "tests/support/QtWait.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

using lumenkite::app::LumenkiteApp;
using lumenkite::testing::waitUntil;
using namespace std::chrono_literals;

bool shot(const QString& folder, const QString& name) {
    QTest::qWait(600); // let the window paint the new state
    std::printf("SHOT %s\n", qPrintable(name));
    std::fflush(stdout);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return waitUntil([&] { return QFile::exists(file); }, 30s).has_value();
}

int fail(const char* what) {
    std::fprintf(stderr, "screenshot driver: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    lumenkite::app::preferGStreamerBackend();
    QApplication application(argc, argv);
    lumenkite::app::applyLook(application);
    lumenkite::app::useChineseQtTexts(application);
    if (argc != 4 && argc != 6) {
        return fail("usage: lumenkite-screenshot-driver <shots> <save folder> <address> "
                    "[<failing address> <long-title address>]");
    }
    const QString shots = QString::fromLocal8Bit(argv[1]);

    lumenkite::ModelDependencies dependencies = lumenkite::app::desktopDependencies();
    dependencies.downloadsFolder = argv[2];
    int status = 0;
    {
        LumenkiteApp app(std::move(dependencies));
        app.show();
        const auto& model = app.model();
        auto* view = app.contentView();
        QTest::qWait(1000);

        view->findChild<QLineEdit*>(QStringLiteral("addressField"))
            ->setText(QString::fromLocal8Bit(argv[3]));
        QTest::qWait(200); // the view enables the button on its next pass
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("parseButton")),
                          Qt::LeftButton);
        if (!waitUntil([&] { return !model->busy(); }, 120s) || !model->info()) {
            std::fprintf(stderr, "%s\n%s\n%s\n", model->status().c_str(),
                         model->error().value_or("").c_str(), model->log().c_str());
            status = fail("the parse did not succeed");
        } else if (!shot(shots, QStringLiteral("2-parsed"))) {
            status = fail("no picture of the parsed state");
        }
        // The keyboard on each accent button, as Tab brings it there.
        app.window()->activateWindow();
        for (const char* name : {"parseButton", "downloadAndPlayButton"}) {
            if (status != 0) {
                break;
            }
            view->findChild<QPushButton*>(QLatin1String(name))->setFocus(Qt::TabFocusReason);
            if (!shot(shots, QStringLiteral("2-focus-%1").arg(QLatin1String(name)))) {
                status = fail("no picture of the focus ring");
            }
        }

        if (status == 0) {
            QTest::mouseClick(
                view->findChild<QPushButton*>(QStringLiteral("downloadAndPlayButton")),
                Qt::LeftButton);
            if (!waitUntil([&] { return model->busy() && model->progress().value_or(0) > 0.15; },
                           120s)) {
                status = fail("the download showed no progress");
            } else if (!shot(shots, QStringLiteral("3-downloading"))) {
                status = fail("no picture of the download");
            }
        }

        if (status == 0) {
            model->setShowLog(true);
            if (!waitUntil([&] { return !model->busy() && model->player(); }, 120s)) {
                status = fail("the saved file did not play");
            } else {
                QTest::qWait(2500); // a few seconds of the video
                if (!shot(shots, QStringLiteral("4-playing"))) {
                    status = fail("no picture of the playing video");
                }
            }
        }
        model->setShowLog(false);

        const auto parseAddress = [&](const char* address) {
            auto* field = view->findChild<QLineEdit*>(QStringLiteral("addressField"));
            field->setText(QString::fromLocal8Bit(address));
            QTest::qWait(200);
            QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("parseButton")),
                              Qt::LeftButton);
            return waitUntil([&] { return !model->busy(); }, 120s).has_value();
        };
        if (status == 0 && argc == 6) {
            // Saved without playing: the check mark and the file's name.
            QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("downloadButton")),
                              Qt::LeftButton);
            if (!waitUntil([&] { return !model->busy(); }, 120s) || !model->savedFile()) {
                status = fail("the second download did not save");
            } else if (!shot(shots, QStringLiteral("5-saved"))) {
                status = fail("no picture of the saved state");
            }
        }
        if (status == 0 && argc == 6) {
            if (!parseAddress(argv[4]) || !model->error()) {
                status = fail("the failing address did not fail");
            } else if (!shot(shots, QStringLiteral("6-failed"))) {
                status = fail("no picture of the failure");
            }
        }
        if (status == 0 && argc == 6) {
            // The task log opened as a user opens it, which brings it into
            // view; closed again, with the column back at its top.
            auto* toggle = view->findChild<QToolButton*>(QStringLiteral("logToggle"));
            QTest::mouseClick(toggle, Qt::LeftButton);
            QTest::qWait(300);
            if (!shot(shots, QStringLiteral("6-log-open"))) {
                status = fail("no picture of the open log");
            }
            QTest::mouseClick(toggle, Qt::LeftButton);
            view->verticalScrollBar()->setValue(0);
            QTest::qWait(200);
        }
        if (status == 0 && argc == 6) {
            if (!parseAddress(argv[5]) || !model->info()) {
                status = fail("the long title was not parsed");
            } else if (!shot(shots, QStringLiteral("7-long-title"))) {
                status = fail("no picture of the long title");
            }
        }
        if (status == 0 && argc == 6) {
            // Saved under the longest name the output template allows: the
            // status line wraps it.
            QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("downloadButton")),
                              Qt::LeftButton);
            if (!waitUntil([&] { return !model->busy(); }, 120s) || !model->savedFile()) {
                status = fail("the long title did not save");
            } else if (!shot(shots, QStringLiteral("7-long-saved"))) {
                status = fail("no picture of the long saved name");
            }
        }
        if (status == 0 && argc == 6) {
            bool pictured = false;
            const lumenkite::testing::ModalWatch<QFileDialog> watch([&](QFileDialog& dialog) {
                pictured = shot(shots, QStringLiteral("8-folder-chooser"));
                dialog.reject();
            });
            QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("folderButton")),
                              Qt::LeftButton);
            if (!pictured) {
                status = fail("no picture of the folder chooser");
            }
        }
    }
    return status;
}
