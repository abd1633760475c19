// The four-character file type codes for which the media runtime has an
// image importer and a movie importer. The media runtime derives from this
// class and installs its object at start; until then both lists are empty.
#pragma once

#include <cstdint>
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

    virtual const std::vector<uint32_t>& imageImportTypes() const;
    virtual const std::vector<uint32_t>& movieImportTypes() const;
};
