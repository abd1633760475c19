// The media runtime's entries in the player's service table: the movie
// toolbox and the Flash host, movie streams and movie files held in memory,
// the media cache with its preloads and inspection jobs, the movie recorders,
// live video capture, the fonts, the caption texts of the text thread and the
// image loads of the main thread. The program installs them before the host
// launches; tests that run a whole host install the same.
#pragma once

struct Ky3PlayerMediaServices {
    static void install();
};
