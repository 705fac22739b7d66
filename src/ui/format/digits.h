#pragma once

// The digit rule of the screens is the till's one (core/digits.h).
#include "core/digits.h"
