// The control view of a description, by its TYPE.
#pragma once

#include <QRectF>

class QWidget;
class VXLCtrl;
class VXLModuleControl;

namespace VXLCtrlFactory {

// Sliders, knobs, buttons, captions and fields get their own classes; the
// kinds without one yet are shown by the base view.
VXLCtrl* make(const QRectF& frame, VXLModuleControl* description, QWidget* parent);

}  // namespace VXLCtrlFactory
