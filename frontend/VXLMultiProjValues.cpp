/*
 * Reads numbers and truth values out of property-list dictionaries, with a fallback for what
 * cannot be converted, writes them through VXLPlistWrite, and lines a clip's edges up with those
 * of other clips. The keyed reads share one template that checks the dictionary, looks up the key
 * and runs a converter; the integer read builds on the real one. The snapping takes the other
 * clips in order, each seeing the edges as the earlier ones left them.
 */
#include "VXLMultiProjValues.h"

#include <cmath>
#include <limits>

#include "VXLPlistValues.h"

namespace VXLMultiProjValues {

namespace {

// The value under key converted, or absent.
template <typename T>
T converted(plist_t dict, const char* key, T absent, bool (*convert)(plist_t, T&))
{
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT)
        return absent;
    plist_t node = plist_dict_get_item(dict, key);
    T value = absent;
    // A failed converter may have touched value, so absent itself is returned.
    if (node == nullptr || !convert(node, value))
        return absent;
    return value;
}

}  // namespace

double number(plist_t dict, const char* key, double absent)
{
    return converted(dict, key, absent, &VXLPlistReader::toReal);
}

int integer(plist_t dict, const char* key, int absent)
{
    // NaN marks a missing or unusable value, so a stored NaN also yields absent. The limits are
    // tested before the cast because converting an out-of-range double to int is undefined: 3e9
    // gives 2147483647, while -2.9 gives -2.
    const double value = number(dict, key, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(value))
        return absent;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool truth(plist_t dict, const char* key, bool absent)
{
    return converted(dict, key, absent, &VXLPlistReader::toBoolean);
}

bool isNumberOrAbsent(plist_t node)
{
    if (node == nullptr)
        return true;
    const plist_type type = plist_get_node_type(node);
    return type == PLIST_REAL || type == PLIST_UINT || type == PLIST_BOOLEAN;
}

void setReal(plist_t dict, const char* key, double value)
{
    VXLPlistWrite::real(dict, key, value);
}

void setInteger(plist_t dict, const char* key, int64_t value)
{
    VXLPlistWrite::integer(dict, key, value);
}

namespace {

// The shift that brings edge to target when it is close enough, else the
// shift as it was.
void closer(double target, double edge, double& shift)
{
    // The distance is taken from the unshifted edge and a later match replaces an earlier one, so
    // the last match wins, not the nearest.
    if (std::fabs(target - edge) < snapDistance)
        shift = target - edge;
}

bool snapEdge(double& edge, double target)
{
    if (std::fabs(target - edge) < snapDistance) {
        edge = target;
        return true;
    }
    return false;
}

}  // namespace

bool snapEdges(Edges& e, const std::vector<Edges>& others, bool move)
{
    bool ySnapped = false;
    for (const Edges& o : others) {
        // Evaluated afresh at each use, because a snap on one axis can change whether the clips
        // still overlap for the other.
        auto vertical = [&] { return e.y1 <= o.y2 && o.y1 <= e.y2; };
        auto horizontal = [&] { return e.x1 <= o.x2 && o.x1 <= e.x2; };
        if (move) {
            double dx = 0, dy = 0;
            if (vertical()) {
                // With e.x1 = 10 and e.x2 = 50 against 12 and 53, the first call gives 2, the
                // second 3, and the clip moves to 13 and 53.
                closer(o.x1, e.x1, dx);
                closer(o.x2, e.x2, dx);
                closer(o.x2, e.x1, dx);
                closer(o.x1, e.x2, dx);
            }
            if (horizontal()) {
                closer(o.y1, e.y1, dy);
                closer(o.y2, e.y2, dy);
                closer(o.y2, e.y1, dy);
                closer(o.y1, e.y2, dy);
            }
            e.x1 += dx;
            e.x2 += dx;
            e.y1 += dy;
            e.y2 += dy;
            continue;
        }
        if (vertical())
            snapEdge(e.x1, o.x1);
        // snapEdge stands before || so that it still runs once ySnapped is true.
        if (horizontal())
            ySnapped = snapEdge(e.y1, o.y1) || ySnapped;
        if (vertical())
            snapEdge(e.x2, o.x2);
        if (horizontal())
            ySnapped = snapEdge(e.y2, o.y2) || ySnapped;
        if (vertical())
            snapEdge(e.x1, o.x2);
        if (horizontal())
            ySnapped = snapEdge(e.y1, o.y2) || ySnapped;
        if (vertical())
            snapEdge(e.x2, o.x1);
        if (horizontal())
            ySnapped = snapEdge(e.y2, o.y1) || ySnapped;
    }
    return ySnapped;
}

}  // namespace VXLMultiProjValues
