#pragma once

// The application shell and its window, and the Qt side of the model's
// desktop interfaces.

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/Look.h"
#include "app/LumenkiteApp.h"
#include "app/QtDesktop.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
