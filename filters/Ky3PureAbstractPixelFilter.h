// The contract of every pixel filter of a chain (Ky3PurePixelFilterList), and
// the readers that filter constructors use to take their parameters from a
// script filter dictionary.
//
// Dictionaries come in two dialects: one with a "PARAMETERS" sub-dictionary
// keyed by display names ("Level", "To Alpha"), read with
// getFloatAttributeParam; one with upper-case keys on the top level
// ("VALUE", "LEVEL"), read with the other readers. The presence of
// "PARAMETERS" alone decides (isNewDialect).
//
// A filter takes its parameters when it is constructed and later only from a
// newer filter of its class through importParamFrom. CPU filters hold no
// script objects, so any thread may delete them without the interpreter
// lock. The readers need the interpreter lock and leave no error set.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _object;
typedef struct _object PyObject;
struct Ky3PlayerUniversalFilter;

class Ky3PureAbstractPixelFilter {
public:
    Ky3PureAbstractPixelFilter() = default;
    virtual ~Ky3PureAbstractPixelFilter() = default;
    Ky3PureAbstractPixelFilter(const Ky3PureAbstractPixelFilter&) = delete;
    Ky3PureAbstractPixelFilter& operator=(const Ky3PureAbstractPixelFilter&) = delete;

    // Copies every parameter of a newer filter of the same class (never
    // dirty). Base: nothing.
    virtual void importParamFrom(Ky3PureAbstractPixelFilter* newer);
    // Base: nothing; no filter overrides it.
    virtual void spendTime(float seconds);
    // Filters count pixels of source into destination (which may be source);
    // rowLength x rows = count, the row length being the canvas row length.
    // Every apply clears dirty. Base: nothing.
    virtual void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows);
    // Base: true.
    virtual bool isSameType(const std::string& name);

    // Set when the filter is made, cleared by every apply: a chain with a
    // dirty filter runs again even when its input did not change. Read by
    // other threads without a lock.
    std::atomic<bool> dirty{true};

    // "Level" of the "PARAMETERS" sub-dictionary (new dialect). An integer
    // (booleans included) converts through a long, saturating beyond its
    // range; a float through a double, clamped to the float range; a NaN or
    // infinite float, a missing key or sub-dictionary and any other type give
    // the default.
    static float getFloatAttributeParam(PyObject* dict, const char* key, float defaultValue);
    // The same on the top level (old dialect).
    static float getFloatAttribute(PyObject* dict, const char* key, float defaultValue);
    // The bytes of a byte string, or the UTF-8 of a text string, on the top
    // level; a text that cannot be encoded, a missing key and any other type
    // give the default.
    static std::string getStrAttribute(PyObject* dict, const char* key, const std::string& defaultValue);
    // On the top level: an integer gives value != 0; a string gives false
    // only when it is exactly "FALSE"; a missing key and any other type (a
    // float included) give the default.
    static bool getBoolAttribute(PyObject* dict, const char* key, bool defaultValue);
    // True when dict has a "PARAMETERS" key.
    static bool isNewDialect(PyObject* dict);
    // A number value as the readers take it: an integer or a float, NaN and
    // infinities giving nothing; nothing for every other type.
    static std::optional<float> getFloatValue(PyObject* value);

    // Appends our GPU filters (Ky3GLSLFilterCatalogue::declarations) to the
    // filter catalogue as "(CI) " entries, each input turned into flat
    // parameters; filters with two or more image inputs, an input of a class
    // a layer cannot set or an input not described by a dictionary are left
    // out. Nothing where GPU filters cannot be used.
    static void addCoreImageFilters(std::vector<Ky3PlayerUniversalFilter>& catalogue);
    // The built-in CPU filters described as catalogue entries, in the order
    // scripts see them; made on first use, destroyed at exit.
    static std::vector<Ky3PlayerUniversalFilter>* getInternalFilterAsFreeframes();

protected:
    // Copies the run when source and destination differ.
    static void copyRun(const uint32_t* source, uint32_t* destination, uint32_t count);
};
