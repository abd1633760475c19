// How the media runtime tells images and movies by their content: the short
// names of the demuxers it reads images with and movies with, and the probe
// that names the demuxer that takes a file. The media runtime derives from
// this class and installs its object at start; until then both lists are
// empty and no file is probed.
#pragma once

#include <string>
#include <vector>

class Ky3MediaImportTypes {
public:
    Ky3MediaImportTypes() = default;
    virtual ~Ky3MediaImportTypes() = default;
    Ky3MediaImportTypes(const Ky3MediaImportTypes&) = delete;
    Ky3MediaImportTypes& operator=(const Ky3MediaImportTypes&) = delete;

    // The installed lists, or the built-in empty ones.
    static const Ky3MediaImportTypes& get();
    // Installs lists (not owned); null goes back to the empty ones.
    static void install(const Ky3MediaImportTypes* lists);

    virtual const std::vector<std::string>& imageImportTypes() const;
    virtual const std::vector<std::string>& movieImportTypes() const;
    // The type of the file's content as the lists name types; "" when
    // nothing takes it (always, in the built-in lists).
    virtual std::string fileTypeOf(const std::string& path) const;
};
