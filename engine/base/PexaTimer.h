#pragma once

// The stopwatch lives with the clock it reads.
#include "PexaTimeCounter.h"
