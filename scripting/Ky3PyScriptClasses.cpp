#include "Ky3PyScriptClasses.h"

#include "Ky3PyCanvasClass.h"
#include "Ky3PyDMXManagerClass.h"
#include "Ky3PyDocumentClass.h"
#include "Ky3PyFontClass.h"
#include "Ky3PyFontImageClass.h"
#include "Ky3PyLayerClass.h"
#include "Ky3PyMatrixClass.h"
#include "Ky3PyMediaClass.h"
#include "Ky3PyMediaManagerClass.h"
#include "Ky3PyMediaSetClass.h"
#include "Ky3PyMidiManagerClass.h"
#include "Ky3PyMovieCompressorClass.h"
#include "Ky3PyMovieTimerClass.h"
#include "Ky3PyPanelClass.h"
#include "Ky3PyRectClass.h"
#include "Ky3PyScreenClass.h"
#include "Ky3PySysModalPanelClass.h"
#include "Ky3PyTimeLineClass.h"
#include "Ky3PyVectorClass.h"
#include "Ky3PyWorldObjectClass.h"

const std::vector<Ky3PyClassFactory>& Ky3PyScriptClasses::registrationOrder()
{
    // The order of the module: Ky3Vector, Ky3Point, Ky3Matrix, Ky3Rect,
    // Ky3Document, Ky3Panel, Ky3Layer, Ky3WorldObject, Ky3Screen, Ky3MediaSet,
    // Ky3Media, Ky3MediaManager, Ky3MidiManager, Ky3DMXManager, Ky3Font,
    // Ky3SysModalPanel, Ky3TimeLine, Ky3Canvas, Ky3MovieCompressor,
    // Ky3FontImage, Ky3MovieTimer. A class joins at its place in this list.
    static const std::vector<Ky3PyClassFactory> order = {
        &Ky3PyVectorClass::create,
        &Ky3PyPointClass::create,
        &Ky3PyMatrixClass::create,
        &Ky3PyRectClass::create,
        &Ky3PyDocumentClass::create,
        &Ky3PyPanelClass::create,
        &Ky3PyLayerClass::create,
        &Ky3PyWorldObjectClass::create,
        &Ky3PyScreenClass::create,
        &Ky3PyMediaSetClass::create,
        &Ky3PyMediaClass::create,
        &Ky3PyMediaManagerClass::create,
        &Ky3PyMidiManagerClass::create,
        &Ky3PyDMXManagerClass::create,
        &Ky3PyFontClass::create,
        &Ky3PySysModalPanelClass::create,
        &Ky3PyTimeLineClass::create,
        &Ky3PyCanvasClass::create,
        &Ky3PyMovieCompressorClass::create,
        &Ky3PyFontImageClass::create,
        &Ky3PyMovieTimerClass::create,
    };
    return order;
}
