// The script class "Ky3MidiManager": a wrapper of the player's single MIDI
// manager (calling the class wraps it; dropping wrappers leaves it alone).
// Scripts list the MIDI destinations and send channel messages; MIDI input
// reaches the documents' midiInput handlers instead. No attributes.
#pragma once

#include "Ky3PlayerMidiManager.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyMidiManagerClass
    : public Ky3PyClassTail<Ky3PyMidiManagerClass,
                            Ky3PySingletonClass<Ky3PlayerMidiManager, &Ky3PlayerMidiManager::getMidiManager>> {
public:
    Ky3PyMidiManagerClass();
};
