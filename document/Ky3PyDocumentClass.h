// Script binding of a running document: the class "Ky3Document" whose
// instance a play document binds as the global "ky3". Only what the play
// runtime needs is here: making the instance for the document being
// initialised, finding the document of an instance, and emptying the
// instance when its document dies (scripts holding it then see a dead
// object). The caller holds the interpreter lock.
#pragma once

struct _object;
typedef struct _object PyObject;

class Ky3PurePlayDocument;

class Ky3PyDocumentClass {
public:
    // A new instance (one reference for the caller) wrapping
    // Ky3PurePlayDocDirector::currentProcessingDocument, or null on failure.
    static PyObject* newInstance();
    // The document an instance wraps; null for any other object and for an
    // emptied instance.
    static Ky3PurePlayDocument* py2cpp_object(PyObject* object);
    // The instance no longer wraps its document.
    static void emptyInstance(PyObject* object);
};
