#pragma once

// The check behind "main thread only": the Qt side of the window, its
// widgets and the objects that drive them live on the thread that made the
// QApplication. In a debug build a call from any other thread stops the
// program at once, where the fault is; a release build does not check.

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace lumenkite::app {

inline void assertMainThread() {
    Q_ASSERT_X(QCoreApplication::instance() != nullptr &&
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "lumenkite", "called off the main thread");
}

} // namespace lumenkite::app
