/*
 * Turns a control description into the view that shows it, choosing the class by the description's
 * type and passing frame, description and parent on to the constructor. Types that share a class
 * reach it through the same arguments, apart from the vertical slider and the two knobs, which are
 * told apart here. Each call makes a new view and the result is never null, since whatever has no
 * case of its own becomes a plain VXLCtrl.
 */
#include "VXLCtrlFactory.h"

#include "VXLCtrlButton.h"
#include "VXLCtrlDrawView.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlPad.h"
#include "VXLCtrlPicker.h"
#include "VXLCtrlShapes.h"
#include "VXLCtrlSlider.h"
#include "VXLCtrlText.h"
#include "VXLModuleControl.h"

namespace VXLCtrlFactory {

VXLCtrl* make(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
{
    // A null description is treated as vxl_CtrlNone, which has no case and so ends in the default.
    switch (description != nullptr ? description->type : vxl_CtrlNone) {
    case vxl_CtrlHSlider:
        return new VXLCtrlSlider(frame, description, parent);
    case vxl_CtrlVSlider: {
        auto* slider = new VXLCtrlSlider(frame, description, parent);
        // The constructor takes no direction, so the flag is set once it has run; nothing done
        // during construction can depend on it.
        slider->vertical = true;
        return slider;
    }
    case vxl_CtrlKnob:
        return new VXLCtrlKnob(frame, description, false, parent);
    case vxl_CtrlCKnob:
        return new VXLCtrlKnob(frame, description, true, parent);
    case vxl_CtrlButton:
    // These three make the same call, so the button can tell them apart only by its description.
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
    case vxl_CtrlColorPicker:
        return new VXLCtrlColorPicker(frame, description, parent);
    case vxl_CtrlCColorPicker:
        return new VXLCtrlCColorPicker(frame, description, parent);
    case vxl_CtrlGrayPicker:
        return new VXLCtrlGrayPicker(frame, description, parent);
    case vxl_CtrlSysColorPicker:
        return new VXLCtrlSysColorPicker(frame, description, parent);
    case vxl_CtrlPad:
        return new VXLCtrlPad(frame, description, parent);
    case vxl_CtrlRoundBox1:
    // Written as offsets, these values must stay free of other types; a clash with another label
    // here would not compile.
    case vxl_CtrlRoundBox1 + 1:
    case vxl_CtrlRoundBox1 + 2:
    case vxl_CtrlRoundBox1 + 3:
    case vxl_CtrlRoundBox5:
        return new VXLCtrlRoundbox(frame, description, parent);
    case vxl_CtrlHLineB:
    case vxl_CtrlHLineG:
    case vxl_CtrlVLineB:
    case vxl_CtrlVLineG:
        return new VXLCtrlLine(frame, description, parent);
    case vxl_CtrlDrawView:
        return new VXLCtrlDrawView(frame, description, parent);
    default:
        return new VXLCtrl(frame, description, parent);
    }
}

}  // namespace VXLCtrlFactory
