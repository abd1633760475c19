#include "VXLFrontNeighbours.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<VXLFrontNeighbours*> installedNeighbours{nullptr};

VXLFrontNeighbours& builtIn()
{
    static VXLFrontNeighbours neighbours;
    return neighbours;
}

bool missing(const char* what)
{
    std::fprintf(stderr, "Vexalo: %s is not part of this program yet\n", what);
    return false;
}

}  // namespace

VXLFrontNeighbours& VXLFrontNeighbours::get()
{
    VXLFrontNeighbours* neighbours = installedNeighbours.load();
    return neighbours != nullptr ? *neighbours : builtIn();
}

void VXLFrontNeighbours::install(VXLFrontNeighbours* neighbours)
{
    installedNeighbours = neighbours;
}

bool VXLFrontNeighbours::importFileSetup(const std::string& path)
{
    std::fprintf(stderr, "Vexalo: cannot import the multi-output setup \"%s\": ", path.c_str());
    return missing("the multi-output setup");
}
