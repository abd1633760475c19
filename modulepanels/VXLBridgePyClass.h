// The script class "VXLBridge": how the main document's scripts reach the
// module runtime through the global "vxl": keyword changes told to the
// modules, all modules paused and resumed, layer duplications and media
// changes announced, the modules' project state saved and restored, the
// editor's mapping display redrawn, a menu item flagged (VXLMenuItemFlags:
// showMenuItemFlag and hideMenuItemFlag with the item's action name), a
// message shown to the user (alert), and what the project counts as the
// user's changes: whether the scripts running change the show on their own
// (isAutomaticChange, Ky3PureAutomaticChange) and whether the user moved a
// module control since the last look (takeControlMoves). The class keeps no
// state per instance; the methods set the module manager's flags, which its
// next pass consumes.
// Render thread, in the main document's scripts. A call whose instance is no
// "VXLBridge", or whose arguments are of the wrong kinds or count, answers
// None and changes nothing.
#pragma once

#include <cstdint>

#include "Ky3PyAbstractClass.h"

class VXLBridgePyClass : public Ky3PyClassTail<VXLBridgePyClass, Ky3PyValueClass<int32_t>> {
public:
    VXLBridgePyClass();
    std::string represent(PyObject*) const override { return "<VXLBridge>"; }

    // How deep keyword feedback may nest (a KEYWORDEVENT handler that sets a
    // keyword is told about it again); deeper feedback is not delivered.
    static constexpr int maxFeedbackDepth = 16;
};
