#pragma once

// A list of named text values kept in name order (code units compared as
// unsigned numbers, a prefix first). Stored as an i32 count and the pairs.

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <map>

class Ky3PureScriptVar {
public:
    PexaUniString name;
    PexaUniString value;
};

class Ky3PureScriptVarList : public PexaClassStreamer {
public:
    // Throws PexaError "Bad format" on an impossible count or truncated data.
    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    // A name already present keeps its record; returns whether it was added.
    bool insert(const PexaUniString &name, const PexaUniString &value);
    // The value of name, or null.
    const PexaUniString *find(const PexaUniString &name) const;

    std::map<PexaUniString, Ky3PureScriptVar> variables;
};
