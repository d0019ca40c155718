#pragma once

// The window's look in one place: the accent colour, the text styles, the
// secondary colour, the rounded cards and the icons. Its parts, each in its
// own file: Theme (colours, contrast, fonts), Icons, Card, LookStyle (the
// proxy style) and PaletteFollower.
//
// They make the library lk_look, which the program and the media library
// (MediaSide.h) both link. What lives in the QApplication is shared between
// the two: the style, the palette, the fonts, and the roles kept on each
// widget as named properties, so the program's palette follower restyles the
// player's widgets too. Each binary keeps its own copy of the library's
// static state: the icon cache and the bundled drawings' registration.

#include "app/Card.h"
#include "app/Icons.h"
#include "app/Theme.h"

class QApplication;

namespace lumenkite::app {

// Sets the application's style, palette (accent as highlight), its fonts
// (Chinese prefers Simplified Chinese shapes) and the icon fallback theme.
// Call once, right after the QApplication exists. From then on a new palette
// (the desktop switching between light and dark, or one set by hand) is
// followed: the secondary greys, the message colours and the icons drawn
// from them are worked out again from it.
void applyLook(QApplication& application);

} // namespace lumenkite::app
