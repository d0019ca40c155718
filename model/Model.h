#pragma once

// The video model and its flows, and the interfaces through which it reaches
// the desktop.

#include "model/Desktop.h"
#include "model/Uuid.h"
#include "model/VideoModel.h"
