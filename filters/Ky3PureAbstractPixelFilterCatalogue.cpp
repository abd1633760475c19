/*
 * Describes GPU filters and built-in CPU filters in the same entry type that plug-ins use. Each
 * declared input of a GPU filter is flattened into zero or more scalar parameters, appended in
 * order to an entry under construction; one unsuitable input discards the whole entry. Parameters
 * that belong together, such as the corners of a rectangle, stay adjacent and carry marks by which
 * they can be regrouped. The CPU filters come from a constant table, turned into entries on the
 * first request and then shared by all callers.
 */
#include <algorithm>

#include "Ky3GLSLFilter.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureAbstractPixelFilter.h"
#include "Ky3SysVersion.h"

namespace {

// The corner a position's default stands for, by its input key: X a
// fraction of the width from the left, Y of the height from the top.
std::pair<float, float> cornerDefault(const std::string& key)
{
    // The first word found anywhere in the key wins, so "inputTopRight" gives (1, 0); a key with
    // none of them falls to the centre, (0.5, 0.5).
    static const struct {
        const char* word;
        float x, y;
    } corners[] = {{"TopLeft", 0, 0},     {"TopRight", 1, 0},    {"BottomRight", 1, 1},
                   {"BottomLeft", 0, 1},  {"inputPoint0", 0, 0}, {"inputPoint1", 1, 1}};
    for (const auto& corner : corners)
        if (key.find(corner.word) != std::string::npos)
            return {corner.x, corner.y};
    return {0.5f, 0.5f};
}

// Appends the parameters of one input; false when its class is not one a
// layer can set.
bool addInputParameters(Ky3PlayerUniversalFilter& entry, const std::string& key,
                        const Ky3GPUFilterInputAttributes& input, int& images)
{
    // Only the displayed name is shortened; the input key is stored whole. A display name "Center
    // Offset" of 13 bytes becomes "Cente...ffset", and its first parameter "Cente...ffset X".
    const std::string base = ky3_checkTooLongParam(input.displayName ? input.displayName->c_str() : nullptr);
    const auto& d = input.defaultComponents;
    auto add = [&](const char* suffix, int type, float defaultValue, float minValue = 0, float maxValue = 1,
                   bool isRectEnd = false, bool isRectStart = false) -> Ky3PlayerUniversalFilterParam& {
        const std::string name = base + suffix;
        // The index is taken before the append, so it is that of the new parameter. If two inputs
        // shorten to the same name, both parameters stay but the map points at the later one.
        entry.paramIndexByName[name] = static_cast<int32_t>(entry.params.size());
        entry.params.emplace_back(name, type, defaultValue, key, minValue, maxValue, isRectEnd, isRectStart);
        // This reference lasts only until the next add, which may reallocate the vector; marks on
        // earlier parameters are therefore set through an index counted back from the end.
        return entry.params.back();
    };
    const std::string& type = input.type;
    if (input.className == ky3_GPUClassNumber) {
        if (type == ky3_GPUTypeBoolean) {
            add("", ky3_ParamBoolean, input.defaultNumber != 0 ? 1.0f : 0.0f);
            return true;
        }
        // Without slider bounds, or with equal ones, the range is 0 to 1 and
        // the default 0.
        const bool ranged = input.sliderMin && input.sliderMax && *input.sliderMin != *input.sliderMax;
        if (!ranged) {
            add("", ky3_ParamStandard, 0.0f);
            return true;
        }
        // The default becomes a fraction of the slider range while the bounds keep their own
        // units: bounds -1 and 3 with default 1 give (1 + 1) / 4 = 0.5. It is not clamped, so a
        // default outside the bounds leaves 0 to 1.
        const double lo = *input.sliderMin, hi = *input.sliderMax;
        add("", ky3_ParamStandard, static_cast<float>((input.defaultNumber - lo) / (hi - lo)), static_cast<float>(lo),
            static_cast<float>(hi));
        return true;
    }
    if (input.className == ky3_GPUClassImage) {
        ++images;
        return true;
    }
    if (input.className == ky3_GPUClassColour) {
        add(" R", ky3_ParamRed, d[0]);
        add(" G", ky3_ParamGreen, d[1]);
        add(" B", ky3_ParamBlue, d[2]);
        add(" A", ky3_ParamAlpha, d[3]);
        return true;
    }
    if (input.className == ky3_GPUClassTransform) {
        const char* suffixes[] = {" X", " Y", " SCALE X", " SCALE Y", " ROTATE"};
        const float defaults[] = {0, 0, 1, 1, 0};
        for (int i = 0; i < 5; ++i)
            add(suffixes[i], ky3_ParamText, defaults[i]).componentIndex = i;
        // Five parameters were just appended, so size - 5 is the X one. Another add before this
        // line would move the mark.
        entry.params[entry.params.size() - 5].isTransformStart = true;
        return true;
    }
    if (input.className != ky3_GPUClassVector)
        return false;
    if (type.empty()) {
        const char* suffixes[] = {" X", " Y", " Z", " W"};
        for (int i = 0; i < 4; ++i)
            add(suffixes[i], ky3_ParamText, d[i]).componentIndex = i;
        entry.params[entry.params.size() - 4].isVectorStart = true;
    } else if (type == ky3_GPUTypeRectangle) {
        add(" X1", ky3_ParamXPosition, 0, 0, 1, false, true);
        add(" Y1", ky3_ParamYPosition, 0);
        add(" X2", ky3_ParamXPosition, 1, 0, 1, true);
        add(" Y2", ky3_ParamYPosition, 1, 0, 1, true);
    } else {
        const auto [x, y] = cornerDefault(key);
        add(" X", ky3_ParamXPosition, x);
        add(" Y", ky3_ParamYPosition, y);
        if (type == ky3_GPUTypePosition3) {
            // X is second from the end only until Z is appended, so this mark has to come first.
            // Z's default is capped at 1 but has no lower limit.
            entry.params[entry.params.size() - 2].isVectorStart = true;
            add(" Z", ky3_ParamStandard, std::min(d[2], 1.0f)).isPosition3Z = true;
        }
    }
    return true;
}

}  // namespace

void Ky3PureAbstractPixelFilter::addCoreImageFilters(std::vector<Ky3PlayerUniversalFilter>& catalogue)
{
    if (!Ky3SysVersion::coreimageFilter())
        return;
    for (const Ky3GPUFilterDeclaration& filter : Ky3GLSLFilterCatalogue::declarations()) {
        Ky3PlayerUniversalFilter entry;
        entry.name = "(CI) " + filter.displayName.value_or("");
        entry.coreImageName = filter.name.empty() ? "Unknown" : filter.name;
        bool rejected = false;
        int images = 0;
        for (const Ky3GPUFilterInput& input : filter.inputs) {
            // The attributes test must come first, since the next operand dereferences them.
            // Parameters already added by earlier inputs vanish with the local entry.
            if (!input.attributes || !addInputParameters(entry, input.key, *input.attributes, images)) {
                rejected = true;
                break;
            }
        }
        if (rejected || images >= 2)
            continue;
        entry.pluginType = images == 0 ? 1 : 0;
        catalogue.push_back(std::move(entry));
    }
}

namespace {

struct BuiltInParam {
    const char* name;
    int type;
    float defaultValue;
};

struct BuiltInFilter {
    const char* name;
    std::vector<BuiltInParam> params;
};

constexpr int X = ky3_ParamXPosition;
constexpr int Y = ky3_ParamYPosition;
constexpr int STANDARD = ky3_ParamStandard;
constexpr int BOOLEAN = ky3_ParamBoolean;

// Row order is the order of the resulting entries, and a filter without parameters still needs its
// row. Parameter names use the spelling that constructors look up under "PARAMETERS", such as
// "Left" or "Size"; a name changed on one side only would make the reader answer its default.
const std::vector<BuiltInFilter>& builtInFilters()
{
    static const std::vector<BuiltInFilter> table = {
        {"(VX) Alpha Blur (Box)", {{"Level X", X, 0}, {"Level Y", Y, 0}}},
        {"(VX) Alpha Crop", {{"Left", X, 0}, {"Top", Y, 0}, {"Right", X, 1}, {"Bottom", Y, 1}, {"Level", STANDARD, 0.5f}}},
        {"(VX) Alpha Level", {{"Level", STANDARD, 0.5f}, {"Limit", STANDARD, 0.5f}, {"Smooth", STANDARD, 0}}},
        {"(VX) Alpha Lines", {{"Level", STANDARD, 0.5f}, {"Size", STANDARD, 0.5f}}},
        {"(VX) Blur (Box)", {{"Level X", X, 0}, {"Level Y", Y, 0}}},
        {"(VX) Blur (Fast X)", {{"Level", STANDARD, 0}}},
        {"(VX) Brightness", {{"Level", STANDARD, 0.5f}}},
        {"(VX) Contrast", {{"Boost", BOOLEAN, 0}, {"Invert", BOOLEAN, 0}, {"Level", STANDARD, 0.5f}}},
        {"(VX) Chroma Key",
         {{"Red", ky3_ParamRed, 0}, {"Green", ky3_ParamGreen, 0}, {"Blue", ky3_ParamBlue, 0}, {"Tolerance", STANDARD, 0}}},
        {"(VX) Crop", {{"Left", X, 0}, {"Top", Y, 0}, {"Right", X, 1}, {"Bottom", Y, 1}}},
        {"(VX) Lightness", {{"Level", STANDARD, 0.5f}}},
        {"(VX) Luma Key", {}},
        {"(VX) Luma Key Inv.", {}},
        {"(VX) Luma Key Red", {}},
        {"(VX) Luma Key Green", {}},
        {"(VX) Luma Key Blue", {}},
        {"(VX) Noise",
         {{"Monochromatic", BOOLEAN, 1}, {"To Color", BOOLEAN, 1}, {"To Alpha", BOOLEAN, 0}, {"Level", STANDARD, 0.5f}}},
        {"(VX) Saturation", {{"Boost", BOOLEAN, 0}, {"Invert", BOOLEAN, 0}, {"Level", STANDARD, 0.5f}}},
        {"(VX) Smooth Border", {}},
    };
    return table;
}

}  // namespace

std::vector<Ky3PlayerUniversalFilter>* Ky3PureAbstractPixelFilter::getInternalFilterAsFreeframes()
{
    static std::vector<Ky3PlayerUniversalFilter> filters;
    if (filters.empty()) {
        for (const BuiltInFilter& row : builtInFilters()) {
            // Name and parameters are all that is filled in: paramIndexByName stays empty, so a
            // parameter of these entries is found by walking params, and plugMain stays null.
            Ky3PlayerUniversalFilter entry;
            entry.name = row.name;
            for (const BuiltInParam& param : row.params)
                entry.params.emplace_back(param.name, param.type, param.defaultValue, "", 0.0f, 1.0f, false, false);
            filters.push_back(std::move(entry));
        }
    }
    return &filters;
}
