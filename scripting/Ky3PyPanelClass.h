// The script class "Ky3Panel": wrappers of the output panels of running
// documents (Ky3PlayerPanel), handed out by the panels themselves
// (create_handle_instance) and emptied when a panel begins closing. A
// wrapper points at the panel's supervisor part and never keeps it alive; a
// script call of the class makes a dead wrapper.
//
// Through it scripts move, show, order and level the window, create the
// layers and world objects drawn in it, ask for a redraw or draw at once,
// clear it, read its pixels into a canvas, compose other panels into it,
// name the document functions run around each render and pick the objects
// under a rectangle of the view.
//
// Registering the class installs the panel resolver of the mirror lists:
// a live wrapper stands for its panel.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PlayerPanel;

class Ky3PyPanelClass : public Ky3PyClassTail<Ky3PyPanelClass> {
public:
    Ky3PyPanelClass();
    ~Ky3PyPanelClass() override;
    void register_class(Ky3PyInit* registry) override;
    // "):\n\tname = NAME\n".
    std::string describe(const void* object) const override;
    // "<Ky3Panel: NAME>", or "<Ky3Panel>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The panel an instance (of this class or a script subclass) wraps, or
    // null.
    Ky3PlayerPanel* native(PyObject* instance) const;

    // Makes live wrappers of this class stand for their panels in mirror
    // lists (register_class does it; again after another resolver).
    static void installPanelResolver();
};
