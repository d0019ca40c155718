#pragma once

// The check behind "main thread only": the window's classes read and write
// the model and their widgets from the thread that runs the event loop, and
// nowhere else. A debug build stops at the first call from another thread;
// a release build checks nothing.

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace lumenkite::app {

inline void assertMainThread() {
    Q_ASSERT_X(QCoreApplication::instance() == nullptr ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "lumenkite", "called off the main thread");
}

} // namespace lumenkite::app
