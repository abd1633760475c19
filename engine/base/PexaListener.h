#pragma once

// Listeners live with their broadcasters.
#include "PexaBroadcaster.h"
