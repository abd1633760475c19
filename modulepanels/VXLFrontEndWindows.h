// What a module window asks of the application front end about the
// program's other windows: the frames of the output windows on screen (the
// output and the preview, not one shown full screen), which a new module
// window opens clear of where its screen has room. The front end installs
// its answer at launch; until it does, there are none.
#pragma once

#include <QRectF>

#include <functional>
#include <vector>

namespace VXLFrontEndWindows {

// The front end's answer: the outer frames, in y-up screen points. Null
// uninstalls. GUI thread.
void install(std::function<std::vector<QRectF>()> outputFrames);
// The installed answer, or none. GUI thread.
std::vector<QRectF> outputFrames();

}  // namespace VXLFrontEndWindows
