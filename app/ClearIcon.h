#pragma once

// The mark of a text field's clear button, drawn for the palette of the
// moment: a disc in a grey that stands out from the field by 3:1 or more,
// with a cross in the field's colour cut out of it, filling most of the box
// Qt gives the mark (a little taller than the field's text). Main thread
// only.

#include <QIcon>

namespace lumenkite::app {

QIcon clearIcon();

} // namespace lumenkite::app
