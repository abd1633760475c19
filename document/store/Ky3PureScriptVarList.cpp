/*
 * Keeps script variables in a map keyed by name and streams them as a count followed by the pairs;
 * reading goes through insert, so a stream and direct calls obey the same rule.
 */
#include "Ky3PureScriptVarList.h"

#include "Ky3PureDocument.h"
#include "PexaStreamOperators.h"

bool Ky3PureScriptVarList::insert(const PexaUniString &name, const PexaUniString &value)
{
    return variables.emplace(name, Ky3PureScriptVar{name, value}).second;
}

const PexaUniString *Ky3PureScriptVarList::find(const PexaUniString &name) const
{
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : &found->second.value;
}

void Ky3PureScriptVarList::read_class(PexaStreamOperators &stream)
{
    variables.clear();
    // Each pair takes two unit counts at least.
    uint32_t count = Ky3PureDocument::readStoredCount(stream, 8);
    for (uint32_t i = 0; i < count; ++i) {
        Ky3PureScriptVar var;
        stream >> var.name >> var.value;
        // A name repeated in the stream keeps its first value, since insert refuses the second.
        insert(var.name, var.value);
    }
}

void Ky3PureScriptVarList::write_class(PexaStreamOperators &stream)
{
    stream << static_cast<int32_t>(variables.size());
    for (auto &entry : variables)
        stream << entry.second.name << entry.second.value;
}
