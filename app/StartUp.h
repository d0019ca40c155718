#pragma once

// What main() does around the QApplication before any window is built.

class QCoreApplication;

namespace lumenkite::app {

// Qt's own texts (the folder chooser, the standard dialog buttons, the
// context menus of text fields) in Simplified Chinese like every other text
// of the window, whatever language the system speaks. Call right after the
// QApplication exists, before any window is built.
void useChineseQtTexts(QCoreApplication& application);

// Qt's GStreamer media backend, unless the user picked another one: the
// FFmpeg backend of Qt 6.4 crashes without an audio device. Call before the
// QApplication exists.
void preferGStreamerBackend();

} // namespace lumenkite::app
