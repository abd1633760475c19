#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureAbstractPixelFilter.h"

void Ky3PureAbstractPixelFilter::addCoreImageFilters(std::vector<Ky3PlayerUniversalFilter>&) {}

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
            Ky3PlayerUniversalFilter entry;
            entry.name = row.name;
            for (const BuiltInParam& param : row.params)
                entry.params.emplace_back(param.name, param.type, param.defaultValue, "", 0.0f, 1.0f, false, false);
            filters.push_back(std::move(entry));
        }
    }
    return &filters;
}
