#pragma once

// The play-document packer: turns a source tree into a stored document.
//
// A folder is a scene: the top folder is the global scene ("root"), each
// subfolder a child scene named after it, in name order. In a scene folder:
//   <kind>.py, <kind>.<n>.py   handler scripts of a kind, named as the
//                              runtime names handler kinds ("enterPlay",
//                              "keyDown", ...); <kind>.py first, then by n
//   functions/<name>.py        "function" handlers, called by name
//   classes/<Name>.py          class scripts
//   scene.txt                  "media <set> <name> <path>" lines (the set's
//                              and the media's names without blanks, the path
//                              relative to the bundle), and in the top folder
//                              one "entry <folder path>" line naming the scene
//                              the document enters (the global scene without
//                              it); "#" begins a comment line
// Every other file name is an error. Every script must be UTF-8 and compile.

#include <filesystem>
#include <stdexcept>
#include <string>

class Ky3PureDocument;
class Ky3PureScript;

// A fault of the source tree: the file, the line (0 when no line applies)
// and what is wrong.
class VexaloPackError : public std::runtime_error {
public:
    VexaloPackError(const std::filesystem::path &file, int line, const std::string &message);

    std::filesystem::path file;
    int line;
};

class VexaloDocumentPacker {
public:
    // Fills document (which is reset first) from the tree. Scripts are
    // compiled to check them: the interpreter must run (the lock is taken
    // here). bundle is the folder media paths are relative to, used to tell
    // the kind of the media that exist there. Throws VexaloPackError.
    static void pack(const std::filesystem::path &tree, Ky3PureDocument &document,
                     const std::filesystem::path &bundle = {});

    // The stored bytes of the packed tree; the same tree gives the same bytes.
    static std::string packToBytes(const std::filesystem::path &tree, const std::filesystem::path &bundle = {});

    // Packs the tree into output, written whole to a temporary file beside it
    // and renamed over it; on any error output stays as it was. Throws
    // VexaloPackError (a write failure names output, line 0).
    static void packToFile(const std::filesystem::path &tree, const std::filesystem::path &output,
                           const std::filesystem::path &bundle = {});

    // Compiles a script as the runtime will (its preparation of the text, in
    // class mode for class scripts); a syntax error throws VexaloPackError
    // with file and line. The interpreter must run.
    static void compileToCheck(Ky3PureScript &script, const std::filesystem::path &file, bool classMode);
    // A file's text, checked to be UTF-8 without NUL bytes (a leading
    // byte-order mark dropped); throws VexaloPackError.
    static std::string readText(const std::filesystem::path &file);
};
