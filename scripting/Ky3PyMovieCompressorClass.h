// The script class "Ky3MovieCompressor": wrappers of the movie recorders
// (Ky3PlayerMovieCompress) that the document's createMovieCompressor makes.
// A wrapper never owns its recorder: the recorder lives until it has
// finished its file and the render thread deletes it, which empties every
// wrapper. A script call of the class makes a dead wrapper.
//
// Methods: terminate() finishes the file and waits until it is written;
// addFrame(canvas) queues a copy of a "Ky3Canvas" object's canvas and waits
// while more than three frames are queued; waitFramesCompressed() waits until
// every queued frame is compressed. The waits give the render lock and the
// interpreter up. Two read-only attributes: "filepath", and "failure", None
// until the recorder stops on a failure (a full disk, a write error, its
// file's folder removed), then the sentence that names the file, the cause
// and what was kept (Ky3PlayerMovieCompress::failure); a recorder that failed
// stays while a wrapper holds it, so that the script can read it.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PlayerMovieCompress;

class Ky3PyMovieCompressorClass : public Ky3PyClassTail<Ky3PyMovieCompressorClass> {
public:
    Ky3PyMovieCompressorClass();
    // "):\n\tfilepath = <path>\n".
    std::string describe(const void* object) const override;
    // "<Ky3MovieCompressor: path>", or "<Ky3MovieCompressor>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The recorder an instance wraps, or null.
    Ky3PlayerMovieCompress* native(PyObject* instance) const;

    // What the document's createMovieCompressor(path, codec name, spatial
    // quality index, temporal quality index, frames per second, width,
    // height) does, args being its whole argument tuple (the document at item
    // 0): a new recorder (the path through Ky3PlayerTools::pyToUniString)
    // and a new wrapper of it. None, with nothing made, when the arguments do
    // not parse, the codec name is not a string or a number does not
    // convert (frames per second may be an integer).
    static PyObject* createMovieCompressor(PyObject* args);
};
