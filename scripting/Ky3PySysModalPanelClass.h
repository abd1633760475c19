// The script class "Ky3SysModalPanel": a script's handle on one request for
// an open or save dialog and on its answer (Ky3PlayerSysModalPanel). The
// document's runModalSystemPanel makes and queues one
// (Ky3PlayerSystemPanels::openModal); calling the class makes an empty
// request that is never queued, so its waitDone returns at once and its
// bringToFront does nothing. No
// attributes: every name reads as None, assignments are ignored.
#pragma once

#include "Ky3PlayerSystemPanels.h"
#include "Ky3PyAbstractClass.h"

class Ky3PySysModalPanelClass
    : public Ky3PyClassTail<Ky3PySysModalPanelClass, Ky3PyValueClass<Ky3PlayerSysModalPanel>> {
public:
    Ky3PySysModalPanelClass();
};
