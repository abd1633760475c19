// The script class "Ky3Document": the face of one running document
// (Ky3PurePlayDocument) and through it of the player: panels, scenes,
// "function" handlers, global variables, value copies and deltas,
// dictionaries in files and in the user defaults, open and save dialogs and
// the text box, screens, mouse and cursor, sound input and analysis, movie
// recording and the rates of the player's threads. Each running document's global "ky3" is an
// instance; a script call of the class wraps the document whose launch or
// play step runs at that moment. Wrappers never own their document; every
// wrapper of a document reads dead once the document has stopped.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PurePlayDocument;

class Ky3PyDocumentClass : public Ky3PyClassTail<Ky3PyDocumentClass> {
public:
    Ky3PyDocumentClass();
    // Ky3PurePlayDocDirector::currentProcessingDocument (its supervisor part).
    void* create_object() override;
    std::string describe(const void* object) const override;
    // "<Ky3Document: scene>", "<Ky3Document>" without a current scene or for
    // a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The running document an instance wraps, or null.
    Ky3PurePlayDocument* native(PyObject* instance) const;
};
