#include "VXLCtrlFactory.h"

#include "VXLCtrlButton.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlSlider.h"
#include "VXLCtrlText.h"
#include "VXLModuleControl.h"

namespace VXLCtrlFactory {

VXLCtrl* make(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
{
    switch (description != nullptr ? description->type : vxl_CtrlNone) {
    case vxl_CtrlHSlider:
        return new VXLCtrlSlider(frame, description, parent);
    case vxl_CtrlVSlider: {
        auto* slider = new VXLCtrlSlider(frame, description, parent);
        slider->vertical = true;
        return slider;
    }
    case vxl_CtrlKnob:
        return new VXLCtrlKnob(frame, description, false, parent);
    case vxl_CtrlCKnob:
        return new VXLCtrlKnob(frame, description, true, parent);
    case vxl_CtrlButton:
    case vxl_CtrlRadio:
    case vxl_CtrlCheckbox:
        return new VXLCtrlButton(frame, description, parent);
    case vxl_CtrlCaptionW:
    case vxl_CtrlCaptionG:
    case vxl_CtrlCaptionB:
        return new VXLCtrlCaption(frame, description, parent);
    case vxl_CtrlNumField:
        return new VXLCtrlNumfield(frame, description, parent);
    case vxl_CtrlTextField:
        return new VXLCtrlTextfield(frame, description, parent);
    case vxl_CtrlTextCaptionW:
    case vxl_CtrlTextCaptionG:
    case vxl_CtrlTextCaptionB:
        return new VXLCtrlTextCaption(frame, description, parent);
    case vxl_CtrlListBox:
        return new VXLCtrlListbox(frame, description, parent);
    default:
        return new VXLCtrl(frame, description, parent);
    }
}

}  // namespace VXLCtrlFactory
