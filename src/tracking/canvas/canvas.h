// The canvas package's shared names: the point types with their conversions and the records passed
// between the calibration wiring and the canvas bridge. The model, layout defaults and transform
// guard are included by their own headers.
#pragma once

#include "tracking/canvas/contracts.h"
#include "tracking/canvas/coord.h"
