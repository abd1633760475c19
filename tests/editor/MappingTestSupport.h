// What the mapping's tests share: the script module's two maps and its
// display call (recorded in CALLS), and editor services whose filters are
// the mapping's.
#pragma once

#include "PanelsTestSupport.h"
#include "VXLMEditorMapping.h"

namespace mappingtest {

inline const char* const mapFunctions = R"(
import vexaloscriptinterface as m
exec('''
KEYS = {}
MIDI = {}
def getKeyDict():
    CALLS.append(('getKeyDict',))
    return KEYS
def getMidiKeyDict():
    CALLS.append(('getMidiKeyDict',))
    return MIDI
def updateKeysMapDisplay():
    CALLS.append(('updateKeysMapDisplay',))
''', m.__dict__)
)";

class MappingServices : public panelstest::TestEditor {
public:
    explicit MappingServices(VXLMEditorMapping& mapping) : mapping(mapping) {}
    bool eventFilter(Ky3PurePlayEvent* event) override { return mapping.eventFilter(event); }
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet) override { return mapping.filterMidiPacket(packet); }
    VXLMEditorMapping& mapping;
};

}  // namespace mappingtest
