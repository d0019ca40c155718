#pragma once

// The icons the window draws: from the desktop's icon theme or the bundled
// drawings, tinted in the palette's ink or a colour of their own, each drawn
// when it is first shown.

#include <QColor>
#include <QIcon>

#include <functional>
#include <initializer_list>

class QLabel;
class QWidget;

namespace lumenkite::app {

// The icons the window draws, named after what they show or do. Each comes
// from the desktop's icon theme when it has one, else from the bundled
// drawing, so none is ever missing.
enum class Icon {
    parse,           // inspect a link
    video,           // the parsed video
    folder,          // the save location, and showing the saved file
    download,        // download the video
    play,            // start playing
    pause,           // pause playing
    saved,           // the video is saved (a check mark)
    playArea,        // where the video will play (a screen with a play mark)
    openWith,        // open the file in another player
    info,            // the footer's note
    sound,           // the sound is on
    muted,           // the sound is off
    fullScreen,      // enter full screen
    leaveFullScreen, // leave full screen
};
// Drawn in the palette's button text colour (its disabled shade for a
// disabled control), so that the icon reads on light and dark palettes.
QIcon icon(Icon which);
// The icon drawn in one colour (for accented icons and for text on the
// accent), at the given sizes.
QIcon tintedIcon(Icon which, const QColor& color,
                 std::initializer_list<int> sizes = {16, 20, 24, 32, 48});
// Shows the icon on `label` at `size` pixels, in the label's own text colour,
// and again whenever that colour follows a new palette.
void showIcon(QLabel* label, Icon which, int size);

// Whether showIcon() put an icon on `widget`.
bool showsIcon(const QWidget* widget);
// Draws the icon showIcon() put on `label` again in the label's text colour
// as it is now; nothing for a label without one.
void refreshShownIcon(QLabel* label);

// An icon that `make` makes when it is first drawn or measured.
QIcon deferredIcon(std::function<QIcon()> make);

} // namespace lumenkite::app
