// The control view of a description, by its TYPE.
#pragma once

#include <QRectF>

class QWidget;
class VXLCtrl;
class VXLModuleControl;

namespace VXLCtrlFactory {

// Every kind gets its own class; the kinds without one yet are shown by the
// base view.
VXLCtrl* make(const QRectF& frame, VXLModuleControl* description, QWidget* parent);

}  // namespace VXLCtrlFactory
