// The values of the multi-output setup's dictionaries, read as a user
// expects of a hand-edited file (numbers, truth values and numeric texts
// alike) and written as the setup stores them, and the snapping of a
// clip's edges to those of the other clips.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <vector>

namespace VXLMultiProjValues {

// The number under key of a dictionary; absent for a missing key, a value
// that is no number or no dictionary.
double number(plist_t dict, const char* key, double absent);
// The same truncated toward zero and held to 32 bits.
int integer(plist_t dict, const char* key, int absent);
bool truth(plist_t dict, const char* key, bool absent);
// Whether a value is missing (null) or a number or a truth value.
bool isNumberOrAbsent(plist_t node);

void setReal(plist_t dict, const char* key, double value);
void setInteger(plist_t dict, const char* key, int64_t value);

// A clip's edges in composition units.
struct Edges {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// An edge snaps to another clip's edge closer than this.
constexpr double snapDistance = 5;
// Snaps the edges of a clip to those of the others, in their order: moved
// whole (move) or edge by edge. An x edge snaps only to a clip that
// overlaps it vertically, a y edge only to one that overlaps it
// horizontally (touching counts). Answers whether a y edge snapped while
// resizing.
bool snapEdges(Edges& edges, const std::vector<Edges>& others, bool move);

}  // namespace VXLMultiProjValues
