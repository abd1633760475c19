// A FreeFrame 1.0 plug-in for the host's tests, written to the interface of
// the host's own declarations. One source, built in several variants (see
// CMakeLists.txt): each answers the host's questions as its variant asks and
// applies a gain (FreeFrameTestPlugin.h) with its "Gain" parameter.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FreeFrameTestPlugin.h"
#include "Ky3FreeFrame.h"

#if defined(TEST_PLUGIN_PARAMS)
#define TEST_PLUGIN_NAME "Test Params"
#elif defined(TEST_PLUGIN_NULL_TEXTS)
#define TEST_PLUGIN_NAME "Test Null Texts"
#elif defined(TEST_PLUGIN_BAD_UTF8)
// 0xFF occurs in no valid UTF-8 text, and the closing 0xC3 announces a two-byte character whose
// second byte never comes.
#define TEST_PLUGIN_NAME "Bad\xFF" "Name\xC3"
#elif defined(TEST_PLUGIN_LONG_NAME)
// Sixteen characters fill FreeFrame 1.0's 16-byte name field completely, leaving no room for a
// terminating null.
#define TEST_PLUGIN_NAME "SixteenByteName!"
#elif defined(TEST_PLUGIN_NO_INSTANCE)
#define TEST_PLUGIN_NAME "Test No Instance"
#elif defined(TEST_PLUGIN_NO_COPY)
#define TEST_PLUGIN_NAME "Test No Copy"
#elif defined(TEST_PLUGIN_ALL_BITS_INPUTS)
#define TEST_PLUGIN_NAME "Test All Inputs"
#elif defined(TEST_PLUGIN_INIT_FAILS)
#define TEST_PLUGIN_NAME "Test Init Fails"
#elif defined(TEST_PLUGIN_NO_32BIT)
#define TEST_PLUGIN_NAME "Test No 32 Bit"
#elif defined(TEST_PLUGIN_NO_INFO)
#define TEST_PLUGIN_NAME "Test No Info"
#else
#define TEST_PLUGIN_NAME "Test Gain"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A parameter's position in kParams is the index the host uses for it. The type decides which
// default is answered: defaultText for text parameters, defaultValue for the others.
struct Param {
    const char* name;
    uint32_t type;
    float defaultValue;
    const char* defaultText;
};

#if defined(TEST_PLUGIN_PARAMS)
// A text, positions in the order Y, X, X, a colour and the gain.
const Param kParams[] = {
    {"Label", ky3_FFParameterTypeText, 0.0f, "hello"},
    {"Pos Y", 6, 0.25f, nullptr},
    {"Pos X", 5, 0.75f, nullptr},
    {"Other X", 5, 0.125f, nullptr},
    {"Red", 2, 1.0f, nullptr},
    {"Gain", 10, 0.5f, nullptr},
};
#elif defined(TEST_PLUGIN_NULL_TEXTS)
// The null name is why gainOf tests the pointer before comparing.
const Param kParams[] = {
    {nullptr, ky3_FFParameterTypeText, 0.0f, nullptr},
    {"Gain", 10, 0.5f, nullptr},
};
#elif defined(TEST_PLUGIN_BAD_UTF8)
// 0xE9 opens a three-byte UTF-8 sequence, but a plain "l" follows, so the name is malformed. Gain
// sits at index 1 here.
const Param kParams[] = {
    {"Lev\xE9l", 10, 0.5f, nullptr},
    {"Gain", 10, 0.5f, nullptr},
};
#else
const Param kParams[] = {
    {"Gain", 10, 0.5f, nullptr},
};
#endif
constexpr uint32_t kParamCount = sizeof kParams / sizeof kParams[0];

// The host holds a pointer to this as its instance handle. Both arrays are indexed by parameter
// number, and setting a parameter writes to just one of them, chosen by its type.
struct Instance {
    uint32_t width;
    uint32_t height;
    float values[kParamCount];
    std::string texts[kParamCount];
};

// Guards calls, reading and failInstances. The fields of an Instance are not covered by it.
std::mutex logLock;
std::vector<FreeFrameTestCall> calls;
// The copy handed to the tests, kept apart from calls so that a later push_back cannot move the
// array being read.
std::vector<FreeFrameTestCall> reading;
// Negative fails every instantiation, zero fails none, and a positive number counts down by one
// per failure.
int failInstances =
#if defined(TEST_PLUGIN_NO_INSTANCE)
    -1;
#else
    0;
#endif

Ky3FreeFramePlugInfo makeInfo()
{
    Ky3FreeFramePlugInfo info{};
    info.majorVersion = 1;
    info.minorVersion = 0;
    std::memcpy(info.uniqueId, "VXTP", 4);
    const char name[] = TEST_PLUGIN_NAME;
    // Copies no terminating null: a shorter name is ended by the zeroed rest of the field, while
    // one that fills the field has no terminator.
    std::memcpy(info.name, name, std::min(sizeof info.name, std::strlen(name)));
    info.pluginType = 0;
    return info;
}

// Has static storage because ky3_FFGetInfo hands out its address, which must outlive the call.
Ky3FreeFramePlugInfo info = makeInfo();

// Unused in the variant built without logging, hence the attribute.
[[maybe_unused]] void record(uint32_t code, Ky3FreeFrameMixed value, Ky3FreeFrameInstance instance)
{
    // Zeroing the entry also terminates text, since strncpy below writes at most 31 of its 32
    // bytes.
    FreeFrameTestCall call{};
    call.code = code;
    std::memcpy(&call.value, &value, sizeof value);
    call.instance = instance;
    call.paramIndex = -1;
    if (code == ky3_FFSetParameter && value.pointer != nullptr) {
        const auto* set = static_cast<const Ky3FreeFrameSetParameter*>(value.pointer);
        call.paramIndex = static_cast<int32_t>(set->index);
        // The range check must come before the table lookup. An index out of range is still
        // logged, with its value read as a float.
        if (set->index < kParamCount && kParams[set->index].type == ky3_FFParameterTypeText) {
            if (set->value.pointer != nullptr)
                std::strncpy(call.text, static_cast<const char*>(set->value.pointer), sizeof call.text - 1);
        } else {
            call.number = ky3_FFToFloat(set->value);
        }
    }
    // The size is logged before answer() decides, so refused instantiations show it too.
    if (code == ky3_FFInstantiate && value.pointer != nullptr) {
        const auto* video = static_cast<const Ky3FreeFrameVideoInfo*>(value.pointer);
        call.width = video->frameWidth;
        call.height = video->frameHeight;
    }
    std::lock_guard<std::mutex> hold(logLock);
    calls.push_back(call);
}

// Looks the parameter up by name because its index differs between variants: 5 in the Params
// table, 1 or 0 in the others.
float gainOf(const Instance* instance)
{
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (kParams[i].name != nullptr && std::strcmp(kParams[i].name, "Gain") == 0)
            return instance->values[i];
    }
    return 0.5f;
}

// Source and destination may be the same buffer, as each pixel is read before its own place is
// written. The default gain of 0.5 gives factor 256 and leaves pixels unchanged; 1.0 gives 512 and
// doubles the channels up to 255.
void process(const uint32_t* source, uint32_t* destination, const Instance* instance)
{
    const float gain = gainOf(instance);
    // Widening before the multiplication avoids a 32-bit wrap: 65536 x 65536 would otherwise come
    // to 0. Rows are taken as tightly packed.
    const size_t count = size_t(instance->width) * instance->height;
    for (size_t i = 0; i < count; ++i)
        destination[i] = freeFrameTestGain(source[i], gain);
}

// The code determines which member of value is meaningful and whether instanceId is used. Codes
// not handled here get all bits, the same answer as a failed call.
Ky3FreeFrameMixed answer(uint32_t code, Ky3FreeFrameMixed value, Ky3FreeFrameInstance instanceId)
{
    auto* instance = static_cast<Instance*>(instanceId);
    switch (code) {
    case ky3_FFGetInfo:
#if defined(TEST_PLUGIN_NO_INFO)
        return ky3_FFPointer(nullptr);
#else
        return ky3_FFPointer(&info);
#endif
    case ky3_FFInitialise:
#if defined(TEST_PLUGIN_INIT_FAILS)
        return ky3_FFNumber(1);
#else
        return ky3_FFNumber(ky3_FFSuccess);
#endif
    case ky3_FFDeInitialise:
        return ky3_FFNumber(ky3_FFSuccess);
    case ky3_FFGetPluginCaps:
        switch (value.number) {
        case ky3_FFCap32BitVideo:
#if defined(TEST_PLUGIN_NO_32BIT)
            return ky3_FFNumber(0);
#else
            return ky3_FFNumber(1);
#endif
        case ky3_FFCapProcessFrameCopy:
#if defined(TEST_PLUGIN_NO_COPY)
            return ky3_FFNumber(0);
#else
            return ky3_FFNumber(1);
#endif
        case ky3_FFCapMinimumInputFrames:
#if defined(TEST_PLUGIN_ALL_BITS_INPUTS)
            return ky3_FFNumber(ky3_FFAllBits);
#else
            return ky3_FFNumber(1);
#endif
        default:
            return ky3_FFNumber(0);
        }
    case ky3_FFGetNumParameters:
        return ky3_FFNumber(kParamCount);
    case ky3_FFGetParameterName:
        if (value.number >= kParamCount)
            return ky3_FFPointer(nullptr);
        return ky3_FFPointer(const_cast<char*>(kParams[value.number].name));
    case ky3_FFGetParameterDefault:
        if (value.number >= kParamCount)
            return ky3_FFNumber(0);
        if (kParams[value.number].type == ky3_FFParameterTypeText)
            return ky3_FFPointer(const_cast<char*>(kParams[value.number].defaultText));
        return ky3_FFFloat(kParams[value.number].defaultValue);
    case ky3_FFGetParameterType:
        return ky3_FFNumber(value.number < kParamCount ? kParams[value.number].type : 0);
    case ky3_FFInstantiate: {
        {
            // The inner scope releases the lock before the allocation. This test precedes the
            // check of the video info, so even a request with a bad depth uses up a counted
            // failure. With a count of 2, two calls answer null and the third goes on.
            std::lock_guard<std::mutex> hold(logLock);
            // Failing for good, the plug-in answers all bits; a counted
            // failure answers null.
            if (failInstances < 0)
                return ky3_FFNumber(ky3_FFAllBits);
            if (failInstances > 0) {
                --failInstances;
                return ky3_FFPointer(nullptr);
            }
        }
        const auto* video = static_cast<const Ky3FreeFrameVideoInfo*>(value.pointer);
        // Only 32-bit frames are accepted, since process() steps through the buffer as uint32_t
        // pixels.
        if (video == nullptr || video->bitDepth != ky3_FFDepth32Bits)
            return ky3_FFNumber(ky3_FFAllBits);
        // Ownership passes to the host; ky3_FFDeInstantiate is what deletes the object, and
        // ky3_FFDeInitialise frees no instances.
        auto* made = new Instance{video->frameWidth, video->frameHeight, {}, {}};
        for (uint32_t i = 0; i < kParamCount; ++i)
            made->values[i] = kParams[i].defaultValue;
        return ky3_FFPointer(made);
    }
    case ky3_FFDeInstantiate:
        delete instance;
        return ky3_FFNumber(ky3_FFSuccess);
    case ky3_FFSetParameter: {
        const auto* set = static_cast<const Ky3FreeFrameSetParameter*>(value.pointer);
        if (instance == nullptr || set == nullptr || set->index >= kParamCount)
            return ky3_FFNumber(ky3_FFAllBits);
        // Text is copied into the instance's own string, so the host's buffer need not outlive the
        // call. A null pointer is stored as an empty string, because std::string cannot be
        // assigned from null.
        if (kParams[set->index].type == ky3_FFParameterTypeText)
            instance->texts[set->index] = set->value.pointer != nullptr ? static_cast<const char*>(set->value.pointer) : "";
        else
            instance->values[set->index] = ky3_FFToFloat(set->value);
        return ky3_FFNumber(ky3_FFSuccess);
    }
    case ky3_FFProcessFrame:
        if (instance == nullptr || value.pointer == nullptr)
            return ky3_FFNumber(ky3_FFAllBits);
        // Works in place, with the host's frame as both source and destination.
        process(static_cast<uint32_t*>(value.pointer), static_cast<uint32_t*>(value.pointer), instance);
        return ky3_FFNumber(ky3_FFSuccess);
    case ky3_FFProcessFrameCopy: {
        const auto* copy = static_cast<const Ky3FreeFrameProcessCopy*>(value.pointer);
        // Exactly one input is accepted, as only inputFrames[0] is read.
        if (instance == nullptr || copy == nullptr || copy->numInputFrames != 1)
            return ky3_FFNumber(ky3_FFAllBits);
        process(static_cast<const uint32_t*>(copy->inputFrames[0]), static_cast<uint32_t*>(copy->outputFrame),
                instance);
        return ky3_FFNumber(ky3_FFSuccess);
    }
    default:
        return ky3_FFNumber(ky3_FFAllBits);
    }
}

}  // namespace

#if defined(TEST_PLUGIN_NO_ENTRY)
// Exported under another name, so a lookup of plugMain in this variant finds nothing.
EXPORT Ky3FreeFrameMixed notPlugMain(uint32_t code, Ky3FreeFrameMixed value, Ky3FreeFrameInstance instance)
#else
EXPORT Ky3FreeFrameMixed plugMain(uint32_t code, Ky3FreeFrameMixed value, Ky3FreeFrameInstance instance)
#endif
{
#if !defined(TEST_PLUGIN_NO_LOG)
    // Logging before answering means that calls which fail are recorded too.
    record(code, value, instance);
#endif
    return answer(code, value, instance);
}

EXPORT size_t freeFrameTestCalls(const FreeFrameTestCall** out)
{
    // The snapshot is taken under the lock. The next call of this function replaces it, so
    // pointers from an earlier one must not be used after that.
    std::lock_guard<std::mutex> hold(logLock);
    reading = calls;
    *out = reading.data();
    return reading.size();
}

EXPORT void freeFrameTestClear()
{
    // Leaves reading alone, so a snapshot already handed out keeps its entries.
    std::lock_guard<std::mutex> hold(logLock);
    calls.clear();
}

EXPORT void freeFrameTestFailInstances(int count)
{
    // Replaces the remaining count instead of adding to it; 0 lets instantiations succeed again,
    // even in the variant that starts at -1.
    std::lock_guard<std::mutex> hold(logLock);
    failInstances = count;
}
