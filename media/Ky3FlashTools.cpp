/*
 * Loads one browser plug-in library at a time and plays the browser to it: init opens the library,
 * passes it the table of ns functions and takes the plug-in's own table. An instance then goes
 * through newInstance, a window from makeBitmapWindow, streamMovie, invoke and sendEvent calls,
 * and destroyInstance. They share the one record behind mainFlashTools: library, function table,
 * stored identifiers and bookkeeping per instance, kept without a lock. cleanup shuts the plug-in
 * down, drops this state and unloads the library last.
 */
#include "Ky3FlashTools.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerTools.h"
#include "PexaCanvas.h"
#include "PexaCompression.h"
#include "PexaTimeCounter.h"
#include "VexaloBundle.h"

namespace {

// What the host keeps for one instance: whether the loaded plug-in created
// it, the arguments it was created with (valid for the instance's life) and
// the window objects handed to it.
struct InstanceRecord {
    // Stays false while the plug-in's creation call runs, so isLive refuses calls to an instance
    // that is only half built.
    bool created = false;
    // Holds name and value alternately, so argument i sits at 2i and 2i + 1. names and values
    // point into these strings, so the vector must not grow or change once they are filled.
    std::vector<std::string> arguments;
    std::vector<char*> names;
    std::vector<char*> values;
    // One reference each is held here and given back by forgetInstance, which keeps the objects
    // alive even if the plug-in releases its own reference early.
    std::vector<NPObject*> windowObjects;
};

// The one loaded plug-in.
struct FlashHost {
    // Null means that no plug-in is loaded; the other functions go by this field.
    void* library = nullptr;
    NPPluginFuncs funcs{};
    NP_ShutdownFunc shutdown = nullptr;
    // gStringIds: the identifier of a text is the address of its stored copy.
    std::list<std::string> stringIds;
    // Keyed by the address of the caller's record. Map entries do not move when others are added,
    // so references and argument pointers into one stay valid until it is erased.
    std::map<NPP, InstanceRecord> instances;
    Ky3FlashTools::InputQuery inputQuery = nullptr;
};

// The record is a function-local static, built on first use, so it does not depend on the order in
// which globals are initialised.
FlashHost& mainFlashTools()
{
    static FlashHost host;
    return host;
}

// True for an instance the loaded plug-in created and did not destroy yet.
// Instances of a plug-in that was shut down get no further calls.
bool isLive(NPP instance)
{
    const FlashHost& host = mainFlashTools();
    auto found = host.instances.find(instance);
    return host.library != nullptr && found != host.instances.end() && found->second.created;
}

// Null for a missing instance and also for the preview instance, whose ndata is null. Redraw
// requests then do nothing and URL requests are refused.
Ky3PlayerFlashStream* owningStream(NPP instance)
{
    return instance != nullptr ? static_cast<Ky3PlayerFlashStream*>(instance->ndata) : nullptr;
}

void setVoid(NPVariant* variant)
{
    // Sets type and pointer together, so that no stale pointer stays behind in a variant marked as
    // empty.
    variant->type = NPVariantType_Void;
    variant->value.objectValue = nullptr;
}

// The window object handed to the plug-in: an object of the instance it
// belongs to.
struct CNPObjectWrapper : NPObject {
    NPP instance;
};

// Leaves class and count blank because nsCreateObject fills them in right after this call.
NPObject* NP_Allocate(NPP npp, NPClass*)
{
    auto* object = new CNPObjectWrapper;
    object->_class = nullptr;
    object->referenceCount = 0;
    object->instance = npp;
    return object;
}

// Has to cast back to the wrapper type, since the object was made with new as a wrapper. Having
// this entry in the class also keeps nsReleaseObject from calling std::free on it.
void NP_Deallocate(NPObject* object)
{
    delete static_cast<CNPObjectWrapper*>(object);
}

void NP_Invalidate(NPObject*) {}

bool NP_HasMethod(NPObject*, NPIdentifier)
{
    return false;
}

// The method name plays no part: a call succeeds if its first argument is a string and is refused
// otherwise. Nothing is run, and the result variant stays as the caller set it.
bool NP_Invoke(NPObject*, NPIdentifier, const NPVariant* args, uint32_t argCount, NPVariant*)
{
    return argCount >= 1 && args != nullptr && args[0].type == NPVariantType_String;
}

bool NP_InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

bool NP_HasProperty(NPObject*, NPIdentifier)
{
    return false;
}

NPObject* nsRetainObject(NPObject* object);

// Any property name yields the object itself, so a chain of lookups keeps arriving at the same
// object. Each answer adds a reference that the receiver has to release.
bool NP_GetProperty(NPObject* object, NPIdentifier, NPVariant* result)
{
    if (result == nullptr)
        return false;
    result->type = NPVariantType_Object;
    result->value.objectValue = nsRetainObject(object);
    return true;
}

bool NP_SetProperty(NPObject*, NPIdentifier, const NPVariant*)
{
    return false;
}

bool NP_RemoveProperty(NPObject*, NPIdentifier)
{
    return false;
}

// The initialisers go by position and must follow the member order of NPClass. The two nulls are
// enumerate and construct.
NPClass m_npclass = {NP_CLASS_STRUCT_VERSION, NP_Allocate, NP_Deallocate, NP_Invalidate, NP_HasMethod,
                     NP_Invoke, NP_InvokeDefault, NP_HasProperty, NP_GetProperty, NP_SetProperty,
                     NP_RemoveProperty, nullptr, nullptr};

// Browser functions, in table order.

NPError nsGetURL(NPP, const char*, const char*)
{
    // Answers success without opening anything; the requests that are carried out are those with a
    // notification, in nsGetURLNotify.
    return NPERR_NO_ERROR;
}

NPError nsPostURL(NPP, const char*, const char*, uint32_t, const char*, NPBool)
{
    return NPERR_NO_ERROR;
}

NPError nsRequestRead(NPStream*, NPByteRange*)
{
    return NPERR_NO_ERROR;
}

NPError nsNewStream(NPP, NPMIMEType, const char*, NPStream**)
{
    return NPERR_NO_ERROR;
}

int32_t nsWrite(NPP, NPStream*, int32_t, void*)
{
    return 0;
}

NPError nsDestroyStream(NPP, NPStream*, NPReason)
{
    return NPERR_NO_ERROR;
}

void nsStatus(NPP, const char*) {}

const char* nsUserAgent(NPP)
{
    // A string constant, so the plug-in may keep the pointer and must not free it.
    return "Vexalo";
}

// Has to stay paired with nsMemFree: the host also frees blocks that the plug-in got here, such as
// saved data and string answers.
void* nsMemAlloc(uint32_t size)
{
    return std::malloc(size);
}

void nsMemFree(void* pointer)
{
    std::free(pointer);
}

uint32_t nsMemFlush(uint32_t)
{
    return 0;
}

void nsReloadPlugins(NPBool) {}

void* nsGetJavaEnv()
{
    return nullptr;
}

void* nsGetJavaPeer(NPP)
{
    return nullptr;
}

// The notification entry is optional in the plug-in's table. While NP_Initialize is still running
// the host's copy of the table is empty, so nothing is called then either.
void notifyURL(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    const NPPluginFuncs& funcs = mainFlashTools().funcs;
    if (funcs.urlnotify != nullptr)
        funcs.urlnotify(instance, url, reason, notifyData);
}

// Serves the request synchronously: newstream, the writes, destroystream and the notification all
// happen inside this call, before the plug-in gets its answer. Only files that resolveLocalFile
// accepts for the movie's folder are delivered.
NPError nsGetURLNotify(NPP instance, const char* url, const char* target, void* notifyData)
{
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    // Every refusal past the instance check goes through here, so the plug-in gets a notification
    // as well as the error code and is not left waiting.
    auto refuse = [&](NPError code) {
        notifyURL(instance, url, NPRES_NETWORK_ERR, notifyData);
        return code;
    };
    Ky3PlayerFlashStream* stream = owningStream(instance);
    if (stream == nullptr)
        return refuse(NPERR_GENERIC_ERROR);
    // A target names a browser window or frame to load into; the host has none, so only requests
    // for the plug-in itself are served.
    if (target != nullptr)
        return refuse(NPERR_INVALID_PARAM);
    if (url == nullptr)
        return refuse(NPERR_INVALID_URL);
    std::string requested;
    if (std::strncmp(url, "file:", 5) == 0)
        requested = url + 5;
    else if (std::strstr(url, "://") != nullptr)
        return refuse(NPERR_INVALID_URL);
    else
        requested = url;

    const std::string file =
        Ky3FlashTools::resolveLocalFile(Ky3PlayerTools::convertUniString(stream->getPath()), requested);
    std::FILE* input = file.empty() ? nullptr : std::fopen(file.c_str(), "r");
    if (input == nullptr)
        return refuse(NPERR_FILE_NOT_FOUND);

    const NPPluginFuncs& funcs = mainFlashTools().funcs;
    // Lives on this stack frame until the notification is done. The size is left at 0, so the
    // plug-in has to read until the stream is ended.
    NPStream record{nullptr, stream, url, 0, 0, notifyData, nullptr};
    uint16_t type = NP_NORMAL;
    char mime[] = "application/octet-stream";
    // A stream the plug-in did not accept was never opened, so destroystream is skipped and only
    // the notification follows.
    if (funcs.newstream == nullptr || funcs.newstream(instance, mime, &record, false, &type) != NPERR_NO_ERROR) {
        std::fclose(input);
        return refuse(NPERR_GENERIC_ERROR);
    }
    const bool fed = Ky3FlashTools::feedStream(instance, &record, input, Ky3FlashTools::urlChunkSize);
    std::fclose(input);
    const NPReason reason = fed ? NPRES_DONE : NPRES_NETWORK_ERR;
    // Runs after a failed transfer too, since an accepted stream has to be closed; the reason
    // tells the plug-in whether the data is whole. The notification comes after it.
    if (funcs.destroystream != nullptr)
        funcs.destroystream(instance, &record, reason);
    notifyURL(instance, url, reason, notifyData);
    return fed ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError nsPostURLNotify(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*)
{
    return NPERR_NO_ERROR;
}

NPObject* nsCreateObject(NPP npp, NPClass* aClass);

// Writes exactly sizeof(T) bytes, so the type has to be spelled out at each call and match what
// the plug-in reserved. Passing a plain bool without <NPBool> would pick the type from the
// argument.
template <typename T>
void answer(void* value, T what)
{
    *static_cast<T*>(value) = what;
}

// Checks the instance before the value pointer, so a call lacking both reports the invalid
// instance.
NPError nsGetValue(NPP instance, NPNVariable variable, void* value)
{
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (value == nullptr)
        return NPERR_INVALID_PARAM;
    switch (variable) {
    case NPNVxDisplay:
    case NPNVxtAppContext:
        answer<void*>(value, nullptr);
        return NPERR_NO_ERROR;
    case NPNVnetscapeWindow:
        return NPERR_NO_ERROR;
    case NPNVjavascriptEnabledBool:
    case NPNVisOfflineBool:
    case NPNVSupportsWindowless:
    case NPNVsupportsCoreGraphicsBool:
    case NPNVsupportsCarbonBool:
        answer<NPBool>(value, true);
        return NPERR_NO_ERROR;
    case NPNVasdEnabledBool:
    case NPNVprivateModeBool:
    case NPNVsupportsQuickDrawBool:
    case NPNVsupportsOpenGLBool:
    case NPNVsupportsCocoaBool:
        answer<NPBool>(value, false);
        return NPERR_NO_ERROR;
    case NPNVWindowNPObject: {
        // The host keeps the second reference until the instance goes.
        NPObject* window = nsCreateObject(instance, &m_npclass);
        // Creation gives the first reference, which goes to the plug-in; this one makes 2 and
        // belongs to the host. Without it the plug-in's release would destroy an object that
        // forgetInstance still releases.
        nsRetainObject(window);
        // Works during the creation call as well, because newInstance adds the record before it
        // calls the plug-in.
        mainFlashTools().instances[instance].windowObjects.push_back(window);
        answer<NPObject*>(value, window);
        return NPERR_NO_ERROR;
    }
    default:
        // The size of an unknown variable is unknown: nothing is written.
        return NPERR_GENERIC_ERROR;
    }
}

NPError nsSetValue(NPP instance, NPPVariable variable, void* value)
{
    // The pointer is the number itself and leads nowhere, so it must not be dereferenced.
    const auto model = reinterpret_cast<intptr_t>(value);
    if (variable != NPPVpluginDrawingModel ||
        (model != NPDrawingModelQuickDraw && model != NPDrawingModelCoreGraphics))
        return NPERR_GENERIC_ERROR;
    // An instance without a stream, like the preview, has nowhere to store the model but is still
    // told that it was accepted.
    if (Ky3PlayerFlashStream* stream = owningStream(instance))
        stream->setDrawingModel(static_cast<int32_t>(model));
    return NPERR_NO_ERROR;
}

// The rectangle is not used: any invalid part marks the whole stream for redrawing. Nothing is
// drawn here, so the plug-in may call this from inside its own drawing.
void nsInvalidateRect(NPP instance, NPRect*)
{
    if (Ky3PlayerFlashStream* stream = owningStream(instance))
        stream->markNeedsRedraw();
}

void nsInvalidateRegion(NPP instance, NPRegion)
{
    nsInvalidateRect(instance, nullptr);
}

void nsForceRedraw(NPP instance)
{
    nsInvalidateRect(instance, nullptr);
}

// Equal texts have to give the same identifier, because plug-ins compare identifiers as pointers.
// The list is therefore searched first and a text is added just once.
NPIdentifier nsGetStringIdentifier(const NPUTF8* name)
{
    if (name == nullptr)
        return nullptr;
    std::list<std::string>& ids = mainFlashTools().stringIds;
    for (std::string& stored : ids)
        if (stored == name)
            return stored.data();
    // A list never moves its elements, so the address handed out holds until cleanup. In a vector,
    // growth would move short texts stored inside the string objects and break earlier
    // identifiers.
    ids.emplace_front(name);
    return ids.front().data();
}

void nsGetStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers)
{
    if (names == nullptr || identifiers == nullptr)
        return;
    // A null name gives a null identifier at its place, and a count of zero or less writes
    // nothing.
    for (int32_t i = 0; i < nameCount; ++i)
        identifiers[i] = nsGetStringIdentifier(names[i]);
}

// The number is carried in the pointer itself: 7 becomes the pointer value 7. nothing is stored,
// and storedText later tells it from a text because it matches no stored address.
NPIdentifier nsGetIntIdentifier(int32_t value)
{
    return reinterpret_cast<NPIdentifier>(static_cast<intptr_t>(value));
}

// The stored text of a string identifier, or null for any other identifier.
const std::string* storedText(NPIdentifier identifier)
{
    if (identifier == nullptr)
        return nullptr;
    // Compares addresses only and never reads through the identifier, since an integer identifier
    // is no valid address.
    for (const std::string& stored : mainFlashTools().stringIds)
        if (stored.data() == identifier)
            return &stored;
    return nullptr;
}

bool nsIdentifierIsString(NPIdentifier identifier)
{
    return storedText(identifier) != nullptr;
}

NPUTF8* nsUTF8FromIdentifier(NPIdentifier identifier)
{
    const std::string* text = storedText(identifier);
    if (text == nullptr)
        return nullptr;
    // One byte more than the text for the closing zero: "Play" takes 5 bytes. The plug-in owns the
    // copy and frees it through memfree.
    auto* copy = static_cast<NPUTF8*>(nsMemAlloc(static_cast<uint32_t>(text->size() + 1)));
    if (copy != nullptr)
        std::memcpy(copy, text->c_str(), text->size() + 1);
    return copy;
}

int32_t nsIntFromIdentifier(NPIdentifier identifier)
{
    // Reverses nsGetIntIdentifier. The sign survives the trip through the wider pointer, so -1
    // comes back as -1.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(identifier));
}

NPObject* nsCreateObject(NPP npp, NPClass* aClass)
{
    if (aClass == nullptr)
        return nullptr;
    // The malloc fallback matches the std::free in nsReleaseObject, which is reached just when the
    // class has no deallocate.
    NPObject* object = aClass->allocate != nullptr ? aClass->allocate(npp, aClass)
                                                   : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    if (object == nullptr)
        return nullptr;
    // Set after allocate returns, so whatever the class's own function left in these two fields is
    // overwritten.
    object->_class = aClass;
    object->referenceCount = 1;
    return object;
}

NPObject* nsRetainObject(NPObject* object)
{
    if (object != nullptr)
        ++object->referenceCount;
    return object;
}

void nsReleaseObject(NPObject* object)
{
    // A count already at 0 is left alone, because decrementing the unsigned counter would wrap it
    // to a huge value.
    if (object == nullptr || object->_class == nullptr || object->referenceCount == 0)
        return;
    if (--object->referenceCount != 0)
        return;
    // The class pointer is read before the object is given up, and deallocate ends the work here:
    // the object must not be touched after it.
    NPClass* objectClass = object->_class;
    if (objectClass->deallocate != nullptr) {
        objectClass->deallocate(object);
        return;
    }
    if (objectClass->invalidate != nullptr)
        objectClass->invalidate(object);
    std::free(object);
}

// Calls an operation of the object's class; false without object, class or
// operation.
template <typename Operation, typename... Args>
bool callClass(NPObject* object, Operation NPClass::*operation, Args... args)
{
    // A null entry counts as a refusal, so a class may leave out operations it does not support.
    if (object == nullptr || object->_class == nullptr || object->_class->*operation == nullptr)
        return false;
    return (object->_class->*operation)(object, args...);
}

bool nsInvoke(NPP, NPObject* object, NPIdentifier method, const NPVariant* args, uint32_t argCount,
              NPVariant* result)
{
    return callClass(object, &NPClass::invoke, method, args, argCount, result);
}

bool nsInvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    return callClass(object, &NPClass::invokeDefault, args, argCount, result);
}

bool nsEvaluate(NPP, NPObject*, NPString*, NPVariant*)
{
    // There is no script engine behind the window object, so every script is refused and the
    // result is left untouched.
    return false;
}

bool nsGetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result)
{
    return callClass(object, &NPClass::getProperty, name, result);
}

bool nsSetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value)
{
    return callClass(object, &NPClass::setProperty, name, value);
}

bool nsRemoveProperty(NPP, NPObject* object, NPIdentifier name)
{
    return callClass(object, &NPClass::removeProperty, name);
}

bool nsHasProperty(NPP, NPObject* object, NPIdentifier name)
{
    return callClass(object, &NPClass::hasProperty, name);
}

bool nsHasMethod(NPP, NPObject* object, NPIdentifier name)
{
    return callClass(object, &NPClass::hasMethod, name);
}

void nsReleaseVariantValue(NPVariant* variant)
{
    if (variant == nullptr)
        return;
    if (variant->type == NPVariantType_String)
        nsMemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object)
        nsReleaseObject(variant->value.objectValue);
    // Leaves the variant empty, so releasing it a second time neither frees the text nor drops a
    // reference again.
    setVoid(variant);
}

void nsSetException(NPObject*, const NPUTF8*) {}

// Releases what the host keeps for an instance.
void forgetInstance(NPP instance)
{
    FlashHost& host = mainFlashTools();
    auto found = host.instances.find(instance);
    if (found == host.instances.end())
        return;
    // The objects are moved out first because erasing the entry destroys its vector. The map is
    // already up to date when the releases run.
    std::vector<NPObject*> windows = std::move(found->second.windowObjects);
    host.instances.erase(found);
    for (NPObject* window : windows)
        nsReleaseObject(window);
}

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 is the root and has to be kept: "/a.swf" gives "/", while "/m/a.swf"
    // gives "/m".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string realPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which the unique_ptr frees. A path that
    // does not exist gives an empty string, which callers take as failure.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Reads the n-bit unsigned field at bit position bit (most significant bit
// first) of bytes.
uint32_t readBits(const unsigned char* bytes, std::size_t& bit, int n)
{
    // Moves the caller's bit position forward, so calls in a row read adjacent fields. The byte
    // 0x78 is 01111000, and its first five bits give 15. A width of 0 reads nothing and gives 0;
    // the caller makes sure that enough bytes are there.
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++bit)
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

// Bytes of the movie that follow a header, as many as the inspection reads.
constexpr std::size_t headerBodyBytes = 1024;

// Arguments of the short-lived preview instance.
const char* const previewNames[] = {"QUALITY", "LOOP", "allowscriptaccess", "PLAY", "wmode", "type"};
// Pairs up by position with the names above, and renderPreview passes the number of pairs, 6, as a
// literal; all three have to change together.
const char* const previewValues[] = {"high", "false", "always", "false", "window", Ky3FlashTools::flashMimeType};

// Runs a whole short life of an instance: create, set a window over a scratch canvas, stream the
// movie, go to the middle frame, draw once, copy out and destroy. Each step depends on the one
// before it.
bool renderPreview(const std::string& file, PexaCanvas& preview)
{
    const NPPluginFuncs& funcs = mainFlashTools().funcs;
    const int previewWidth = preview.width;
    const int previewHeight = preview.height;
    if (funcs.newp == nullptr || previewWidth <= 0 || previewHeight <= 0)
        return false;
    // ndata is null on purpose for the callbacks: this instance has no stream, so its URL requests
    // are refused and its redraw requests ignored.
    NPP_t instance{nullptr, nullptr};
    if (!Ky3FlashTools::newInstance(&instance, previewNames, previewValues, 6))
        return false;

    PexaCanvas scratch;
    scratch.create(previewWidth, previewHeight, nullptr, 1);
    scratch.lock(3);
    bool rendered = scratch.pixels != nullptr;
    // Declared outside the block below because the plug-in keeps pointers to them after setwindow;
    // they have to last until destroyInstance.
    Ky3FlashBitmap bitmap{};
    NPWindow window{};
    if (rendered) {
        Ky3FlashTools::makeBitmapWindow(scratch, previewWidth, previewHeight, bitmap, window);
        rendered = funcs.setwindow != nullptr && funcs.setwindow(&instance, &window) == NPERR_NO_ERROR;
    }
    if (rendered)
        rendered = Ky3FlashTools::streamMovie(&instance, file, file, nullptr, 0);
    NPObject* scriptable = nullptr;
    if (rendered) {
        scriptable = Ky3FlashTools::getScriptableObject(&instance);
        if (scriptable != nullptr) {
            int total = 0;
            // The total is 0 if the call fails, so the movie then goes to frame 0. With 101 frames
            // the integer division picks 50.
            Ky3FlashTools::invoke(&instance, scriptable, "TotalFrames", total);
            Ky3FlashTools::invokeWithInt(&instance, scriptable, "GotoFrame", total / 2);
        }
        // The drawing happens inside this call, which is why the copy can follow at once.
        Ky3FlashTools::sendEvent(&instance, ky3_FlashUpdateEvent, false);
        preview.lock(2);
        if (preview.pixels != nullptr)
            Ky3FlashTools::copyBitmapToCanvas(scratch, preview);
        preview.unlock();
    }
    // Also runs when an earlier step failed, as the instance exists by now. It has to come before
    // the scratch canvas is unlocked, because the plug-in holds the address of its pixels until it
    // is destroyed.
    Ky3FlashTools::destroyInstance(&instance, scriptable);
    scratch.unlock();
    return rendered;
}

}  // namespace

std::string Ky3FlashTools::pluginPath()
{
    const std::string bundle = VexaloBundle::bundlePath();
    // Without a bundle the path stays empty, which init takes as a reason to fail before it tries
    // to open anything.
    return bundle.empty() ? std::string() : bundle + "/Plug-Ins/" + pluginFileName;
}

bool Ky3FlashTools::init()
{
    return init(pluginPath());
}

namespace {
// The thread that loaded the plug-in.
std::atomic<std::thread::id>& hostThread()
{
    // Starts as an id that equals no running thread. It is atomic because other threads may ask
    // isHostThread while a plug-in is being loaded.
    static std::atomic<std::thread::id> thread;
    return thread;
}
}  // namespace

bool Ky3FlashTools::init(const std::string& libraryPath)
{
    FlashHost& host = mainFlashTools();
    // A second init replaces the loaded plug-in, and even a failed one leaves the former plug-in
    // unloaded.
    if (host.library != nullptr)
        cleanup();
    if (libraryPath.empty())
        return false;
    // RTLD_NOW resolves all symbols here, so a library with missing ones fails at once and not in
    // a later call; RTLD_LOCAL keeps its names from mixing with those of other libraries.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // A missing plug-in is the normal case; one that is there but does
        // not load is worth a line.
        if (access(libraryPath.c_str(), F_OK) == 0)
            std::fprintf(stderr, "Flash plug-in %s could not be loaded: %s\n", libraryPath.c_str(), dlerror());
        return false;
    }
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library, "NP_Initialize"));
    auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library, "NP_Shutdown"));
    auto disableLocalSecurity =
        reinterpret_cast<Flash_DisableLocalSecurityFunc>(dlsym(library, "Flash_DisableLocalSecurity"));
    if (initialize == nullptr) {
        std::fprintf(stderr, "Flash plug-in %s has no NP_Initialize\n", libraryPath.c_str());
        dlclose(library);
        return false;
    }

    NPNetscapeFuncs browser{};
    fillBrowserFuncs(browser);
    NPError status = disableLocalSecurity != nullptr ? disableLocalSecurity() : NPError{NPERR_MODULE_LOAD_FAILED_ERROR};
    // Room beyond our table for a plug-in that fills a longer one.
    struct {
        // Has to be the first member, so that a plug-in writing past its end runs into spare. Only
        // this part is kept afterwards.
        NPPluginFuncs funcs;
        void* spare[32];
    } table{};
    table.funcs.size = sizeof(NPPluginFuncs);
    table.funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    // Library and thread are set before NP_Initialize, so that browser functions called from
    // inside it already find a loaded host. The failure path below clears the library again.
    host.library = library;
    hostThread() = std::this_thread::get_id();
    const NPError initialized = initialize(&browser, &table.funcs);
    // The setting is made again after initialisation, and this later answer is the one that is
    // checked.
    if (disableLocalSecurity != nullptr)
        status = disableLocalSecurity();
    // The plug-in may rewrite the size. A smaller value than ours means that the last entries were
    // not filled, so the table is refused.
    const bool complete = table.funcs.size >= sizeof(NPPluginFuncs);
    if (initialized != NPERR_NO_ERROR || status != NPERR_NO_ERROR || !complete) {
        std::fprintf(stderr, "Flash plug-in %s failed to initialise (status %d, function table %u bytes)\n",
                     libraryPath.c_str(), initialized != NPERR_NO_ERROR ? initialized : status,
                     static_cast<unsigned>(table.funcs.size));
        // Shutdown is owed only after a successful NP_Initialize, as in the case where a later
        // check failed; it has to run before the library is closed.
        if (initialized == NPERR_NO_ERROR && shutdown != nullptr)
            shutdown();
        host.library = nullptr;
        dlclose(library);
        return false;
    }
    // Copied only now that all checks have passed, so a plug-in that failed leaves no function
    // pointers into an unloaded library.
    host.funcs = table.funcs;
    host.shutdown = shutdown;
    return true;
}

bool Ky3FlashTools::cleanup()
{
    FlashHost& host = mainFlashTools();
    if (host.library == nullptr)
        return true;
    // Comes first, while the host's records and identifiers still exist, since the plug-in may
    // call back into the browser functions as it shuts down.
    if (host.shutdown != nullptr)
        host.shutdown();
    // Window objects are the host's own; the plug-in's objects and
    // identifiers go with it.
    while (!host.instances.empty())
        forgetInstance(host.instances.begin()->first);
    // Every string identifier handed out so far becomes invalid here.
    host.stringIds.clear();
    host.funcs = NPPluginFuncs{};
    host.shutdown = nullptr;
    // Stays after the clearing of table and shutdown pointer, because both point into the
    // library's code.
    dlclose(host.library);
    host.library = nullptr;
    return true;
}

bool Ky3FlashTools::isHostThread()
{
    // False for every thread when no plug-in is loaded, even for the thread that loaded the last
    // one.
    return isLoaded() && hostThread().load() == std::this_thread::get_id();
}

bool Ky3FlashTools::isLoaded()
{
    return mainFlashTools().library != nullptr;
}

// The pointer leads to the shared table and not to a copy, so it must not be kept across cleanup,
// which empties the table.
const NPPluginFuncs* Ky3FlashTools::pluginFuncs()
{
    FlashHost& host = mainFlashTools();
    return host.library != nullptr ? &host.funcs : nullptr;
}

// Reads just the start of the file and needs no plug-in. The four outputs are written at the very
// end, so they keep their former values on failure.
bool Ky3FlashTools::readFlashHeader(const std::string& path, int& width, int& height, double& fileLength,
                                    double& frameRate)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> input(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!input)
        return false;
    unsigned char header[8];
    if (std::fread(header, 1, sizeof(header), input.get()) != sizeof(header))
        return false;
    // The first letter tells the packing: F for a plain body, C for a zlib one. The 8 header bytes
    // are never compressed, so they can be read before this is known.
    const bool compressed = header[0] == 'C';
    if ((header[0] != 'F' && !compressed) || header[1] != 'W' || header[2] != 'S')
        return false;
    // Little-endian: the bytes 10 27 00 00 give 10000. The casts keep the top byte from being
    // shifted into the sign of an int.
    const uint32_t length = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                            static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    // The stated length includes these 8 bytes; a smaller one would make the subtraction below
    // wrap around.
    if (length < sizeof(header))
        return false;

    // The body bytes the header states, at most headerBodyBytes of them; a
    // compressed body is inflated from up to headerBodyBytes packed bytes.
    unsigned char raw[headerBodyBytes];
    unsigned char body[headerBodyBytes];
    // A stated length of 108 leaves 100 body bytes, while one of 5000 is capped at 1024.
    const std::size_t stated = std::min<std::size_t>(headerBodyBytes, length - sizeof(header));
    std::size_t available = std::fread(raw, 1, compressed ? headerBodyBytes : stated, input.get());
    const unsigned char* bytes = raw;
    if (compressed) {
        // Goes in as the room wanted and is read back as the number of bytes available. It is at
        // most the size of body.
        long produced = static_cast<long>(stated);
        // Only the first bytes are wanted: a stream cut short is expected.
        PexaCompression::uncompress(raw, static_cast<long>(available), body, produced);
        available = static_cast<std::size_t>(produced);
        bytes = body;
    }

    // The frame rectangle: a 5-bit field width n, then Xmin, Xmax, Ymin and
    // Ymax of n bits each, in twips; then the 8.8 frame rate.
    if (available < 1)
        return false;
    std::size_t bit = 0;
    const int n = static_cast<int>(readBits(bytes, bit, 5));
    // Rounds the bits up to whole bytes, since the frame rate starts on a byte boundary: with n =
    // 15 there are 5 + 60 = 65 bits, so 9 bytes.
    const std::size_t rectBytes = (5 + 4 * static_cast<std::size_t>(n) + 7) / 8;
    // The two extra bytes are the frame rate. This check covers all reads below, which have no
    // bounds checks of their own.
    if (rectBytes + 2 > available)
        return false;
    // The four reads share the position bit and must stay in this order. As n comes from 5 bits it
    // is at most 31, so a field fits into 32 bits.
    const uint32_t xMin = readBits(bytes, bit, n);
    const uint32_t xMax = readBits(bytes, bit, n);
    const uint32_t yMin = readBits(bytes, bit, n);
    const uint32_t yMax = readBits(bytes, bit, n);
    if (xMax < xMin || yMax < yMin)
        return false;
    // A pixel has 20 twips, so a width of 11000 twips gives 550 pixels; a remainder is dropped.
    const uint32_t pixelsWide = (xMax - xMin) / 20;
    const uint32_t pixelsHigh = (yMax - yMin) / 20;
    // Compared while still unsigned, so an oversized value is refused before it is narrowed to
    // int.
    if (pixelsWide > static_cast<uint32_t>(maxFlashSize) || pixelsHigh > static_cast<uint32_t>(maxFlashSize))
        return false;
    width = static_cast<int>(pixelsWide);
    height = static_cast<int>(pixelsHigh);
    fileLength = static_cast<double>(length);
    // The low byte with the fraction comes first: 00 0C gives 12 frames a second, and 80 1D gives
    // 29 + 128 / 256 = 29.5.
    frameRate = bytes[rectBytes + 1] + bytes[rectBytes] / 256.0;
    return true;
}

// Size, length and rate are already filled in when the preview is drawn, so they may be set even
// though the answer is false.
bool Ky3FlashTools::inspectFlashFile(const PexaUniString& path, int& width, int& height, double& fileLength,
                                     double& frameRate, PexaCanvas* preview)
{
    if (!isLoaded())
        return false;
    const std::string file = Ky3PlayerTools::convertUniString(path);
    if (!readFlashHeader(file, width, height, fileLength, frameRate))
        return false;
    return preview == nullptr || renderPreview(file, *preview);
}

// names and values must hold count non-null texts each, as they are copied into strings unchecked.
// On failure nothing stays recorded for the instance.
bool Ky3FlashTools::newInstance(NPP instance, const char* const names[], const char* const values[],
                                int16_t count)
{
    FlashHost& host = mainFlashTools();
    if (host.library == nullptr || host.funcs.newp == nullptr || instance == nullptr || count < 0)
        return false;
    // The plug-in may keep the argument texts for the instance's life.
    InstanceRecord& record = host.instances[instance];
    record.arguments.clear();
    for (int16_t i = 0; i < count; ++i) {
        record.arguments.emplace_back(names[i]);
        record.arguments.emplace_back(values[i]);
    }
    record.names.clear();
    record.values.clear();
    // A second loop is needed because the first one makes the vector grow, which may move the
    // strings; their addresses are settled only now.
    for (std::size_t i = 0; i < record.arguments.size(); i += 2) {
        record.names.push_back(record.arguments[i].data());
        record.values.push_back(record.arguments[i + 1].data());
    }
    // A writable copy, since the interface takes a char pointer. It lasts for this call only,
    // unlike the arguments.
    std::string mime = flashMimeType;
    const NPError created =
        host.funcs.newp(mime.data(), instance, NP_EMBED, count, record.names.data(), record.values.data(), nullptr);
    if (created != NPERR_NO_ERROR) {
        // Also releases window objects that the plug-in asked for during the failed creation.
        forgetInstance(instance);
        return false;
    }
    // From here on isLive accepts the instance, and with it events, method calls and streams.
    host.instances[instance].created = true;
    return true;
}

void Ky3FlashTools::destroyInstance(NPP instance, NPObject*& scriptable)
{
    FlashHost& host = mainFlashTools();
    // If the plug-in was shut down in the meantime, its code and objects are gone: the scriptable
    // object is then just dropped, and only the host's own record is cleared.
    if (isLive(instance)) {
        // Has to come before the instance is destroyed, while the plug-in can still take care of
        // its object.
        nsReleaseObject(scriptable);
        if (host.funcs.destroy != nullptr) {
            // Saved data is not used for a later instance, so both blocks are freed at once.
            NPSavedData* saved = nullptr;
            host.funcs.destroy(instance, &saved);
            if (saved != nullptr) {
                nsMemFree(saved->buf);
                nsMemFree(saved);
            }
        }
    }
    scriptable = nullptr;
    forgetInstance(instance);
}

NPObject* Ky3FlashTools::getScriptableObject(NPP instance)
{
    const NPPluginFuncs* funcs = pluginFuncs();
    NPObject* object = nullptr;
    // isLive comes first for a reason: it is true only with a library loaded, and that guarantees
    // that funcs is not null. The object's reference passes to the caller, who hands it to
    // destroyInstance.
    if (!isLive(instance) || funcs->getvalue == nullptr ||
        funcs->getvalue(instance, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR)
        return nullptr;
    return object;
}

// Answers 0 when the object carried out the call, 1 when it refused, and 2 when there is no object
// or the instance is not live. With status 2 the result variant is not written.
int Ky3FlashTools::invoke(NPP instance, NPObject* object, const char* method, const NPVariant* args,
                          uint32_t argCount, NPVariant* result)
{
    if (object == nullptr || !isLive(instance))
        return 2;
    NPVariant answer;
    setVoid(&answer);
    const bool done = nsInvoke(instance, object, nsGetStringIdentifier(method), args, argCount, &answer);
    // The caller who passes a result takes over its text or object and has to release it;
    // otherwise it is released here, so nothing leaks.
    if (result != nullptr)
        *result = answer;
    else
        nsReleaseVariantValue(&answer);
    return done ? 0 : 1;
}

namespace {

// Invokes method without arguments and takes an answer of the given variant
// type.
template <typename T>
int invokeForAnswer(NPP instance, NPObject* object, const char* method, NPVariantType type, T& result,
                    T (*take)(const NPVariant&))
{
    // Reset first, so the caller finds 0 or false after any failure and never an old value.
    result = T();
    NPVariant answer;
    setVoid(&answer);
    int status = Ky3FlashTools::invoke(instance, object, method, nullptr, 0, &answer);
    // Status 9 sets a call that worked but answered another type apart from the codes 1 and 2 of
    // invoke. There is no conversion: an Int32 answer to a bool request gives 9.
    if (status == 0 && answer.type != type)
        status = 9;
    else if (status == 0)
        result = take(answer);
    // Comes after take, which copies a plain number out; a take that returned a pointer into the
    // variant would leave it dangling here.
    nsReleaseVariantValue(&answer);
    return status;
}

}  // namespace

int Ky3FlashTools::invoke(NPP instance, NPObject* object, const char* method, int& result)
{
    // The type is given explicitly so that the lambda can convert to the function pointer
    // parameter, which template deduction would not do.
    return invokeForAnswer<int>(instance, object, method, NPVariantType_Int32, result,
                                [](const NPVariant& v) { return static_cast<int>(v.value.intValue); });
}

int Ky3FlashTools::invoke(NPP instance, NPObject* object, const char* method, bool& result)
{
    return invokeForAnswer<bool>(instance, object, method, NPVariantType_Bool, result,
                                 [](const NPVariant& v) { return v.value.boolValue; });
}

int Ky3FlashTools::invokeWithInt(NPP instance, NPObject* object, const char* method, int32_t argument)
{
    NPVariant arg;
    arg.type = NPVariantType_Int32;
    arg.value.intValue = argument;
    // With a null result, invoke releases the method's answer itself.
    return invoke(instance, object, method, &arg, 1, nullptr);
}

// True means that the event was delivered; what the plug-in answered to it is not passed on.
bool Ky3FlashTools::sendEvent(NPP instance, uint16_t what, bool withInput)
{
    const FlashHost& host = mainFlashTools();
    if (!isLive(instance) || host.funcs.event == nullptr)
        return false;
    Ky3FlashEvent event{what, 0, PexaTimeCounter::get_millisecs(), 0, 0, 0};
    // Position and modifiers stay 0 without input or without a query installed.
    if (withInput && host.inputQuery != nullptr)
        host.inputQuery(event.whereX, event.whereY, event.modifiers);
    host.funcs.event(instance, &event);
    return true;
}

namespace {

// Writes count bytes at offset, offering what the plug-in leaves again.
bool writeAll(NPP instance, NPStream* stream, int64_t& offset, const unsigned char* bytes, std::size_t count)
{
    const NPPluginFuncs& funcs = mainFlashTools().funcs;
    if (funcs.write == nullptr)
        return false;
    // If 1024 bytes are offered and the plug-in takes 400, the next round offers the remaining
    // 624, starting 400 further on in the stream.
    std::size_t done = 0;
    while (done < count) {
        // The interface passes offsets as 32-bit signed numbers, so the 64-bit counter is checked
        // before each narrowing.
        if (offset > INT32_MAX)
            return false;
        if (funcs.writeready != nullptr)
            funcs.writeready(instance, stream);
        const auto length = static_cast<int32_t>(std::min<std::size_t>(count - done, INT32_MAX));
        const int32_t taken = funcs.write(instance, stream, static_cast<int32_t>(offset), length,
                                          const_cast<unsigned char*>(bytes + done));
        // Zero counts as failure too; otherwise a plug-in that takes nothing would keep this loop
        // running forever.
        if (taken <= 0)
            return false;
        // Limits an answer larger than the offer, which would push done past count and the next
        // read past the buffer.
        const int32_t used = std::min(taken, length);
        done += static_cast<std::size_t>(used);
        offset += used;
    }
    return true;
}

}  // namespace

// Reads from the file's current position and leaves closing it to the caller. The offset is kept
// across chunks, so the plug-in sees one continuous stream.
bool Ky3FlashTools::feedStream(NPP instance, NPStream* stream, std::FILE* file, std::size_t chunkSize)
{
    if (chunkSize == 0)
        return false;
    std::vector<unsigned char> buffer(chunkSize);
    int64_t offset = 0;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, chunkSize, file);
        if (n > 0 && !writeAll(instance, stream, offset, buffer.data(), n))
            return false;
        // A short read is either the end or an error, and ferror tells which. A file of exactly
        // 2048 bytes with chunks of 1024 takes a third, empty read to end; an empty file succeeds
        // without a write.
        if (n < chunkSize)
            return std::ferror(file) == 0;
    }
}

bool Ky3FlashTools::feedStream(NPP instance, NPStream* stream, const unsigned char* bytes, std::size_t count)
{
    int64_t offset = 0;
    return writeAll(instance, stream, offset, bytes, count);
}

// Takes the movie from memory if bytes is given and otherwise from the file at path. Either way
// path is what the plug-in gets as the file name at the end.
bool Ky3FlashTools::streamMovie(NPP instance, const std::string& url, const std::string& path,
                                const unsigned char* bytes, std::size_t count)
{
    const NPPluginFuncs* funcs = pluginFuncs();
    if (!isLive(instance) || funcs->newstream == nullptr)
        return false;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> input(nullptr, &std::fclose);
    uint64_t size = count;
    if (bytes == nullptr) {
        input.reset(std::fopen(path.c_str(), "rb"));
        struct stat status;
        // The size is taken from the open file and not from the path, so it belongs to the same
        // file that is read below.
        if (!input || fstat(fileno(input.get()), &status) != 0)
            return false;
        size = static_cast<uint64_t>(status.st_size);
    }
    NPStream record{nullptr, instance->ndata, url.c_str(), static_cast<uint32_t>(size), 0, nullptr, nullptr};
    std::string mime = flashMimeType;
    uint16_t type = NP_ASFILE;
    if (funcs->newstream(instance, mime.data(), &record, false, &type) != NPERR_NO_ERROR)
        return false;
    const bool fed = bytes != nullptr ? feedStream(instance, &record, bytes, count)
                                      : feedStream(instance, &record, input.get(), headerBodyBytes);
    // The host's handle is closed before the plug-in is given the path to open for itself.
    input.reset();
    if (fed && funcs->asfile != nullptr)
        funcs->asfile(instance, &record, path.c_str());
    // Starts as an error, so a plug-in without a destroystream entry makes the whole transfer
    // count as failed.
    NPError ended = NPERR_GENERIC_ERROR;
    if (funcs->destroystream != nullptr)
        ended = funcs->destroystream(instance, &record, fed ? NPRES_DONE : NPRES_NETWORK_ERR);
    return fed && ended == NPERR_NO_ERROR;
}

// Both records are the caller's, and the plug-in keeps pointers to them and to the pixels. They
// have to stay in place, and the canvas locked, until the instance gets another window or is
// destroyed.
void Ky3FlashTools::makeBitmapWindow(PexaCanvas& canvas, int width, int height, Ky3FlashBitmap& bitmap,
                                     NPWindow& window)
{
    // The distance between rows comes from the canvas's real row length, which may be larger than
    // width.
    bitmap = Ky3FlashBitmap{canvas.pixels, width, height, canvas.row_pixels * 4};
    window = NPWindow{};
    window.window = &bitmap;
    window.width = static_cast<uint32_t>(width);
    window.height = static_cast<uint32_t>(height);
    // Height is the bottom edge and width the right one. Both are narrowed to 16 bits, so sizes
    // have to stay below 65536.
    window.clipRect = NPRect{0, 0, static_cast<uint16_t>(height), static_cast<uint16_t>(width)};
    window.type = NPWindowTypeDrawable;
}

void Ky3FlashTools::copyBitmapToCanvas(const PexaCanvas& bitmap, PexaCanvas& canvas)
{
    if (bitmap.pixels == nullptr || canvas.pixels == nullptr)
        return;
    // Both canvases are walked as one continuous run, so pixels line up only when their row
    // lengths are equal; the smaller sizes just keep the loop inside both buffers.
    const std::size_t words =
        static_cast<std::size_t>(std::min(bitmap.row_pixels, canvas.row_pixels)) *
        static_cast<std::size_t>(std::min(bitmap.height, canvas.height));
    const auto* from = reinterpret_cast<const unsigned char*>(bitmap.pixels);
    uint32_t* to = canvas.pixels;
    // Builds each word by value, whatever the machine's byte order: the bytes 80 FF 00 10 become
    // 0x80FF0010, with the first byte on top as alpha.
    for (std::size_t i = 0; i < words; ++i, from += 4)
        to[i] = static_cast<uint32_t>(from[0]) << 24 | static_cast<uint32_t>(from[1]) << 16 |
                static_cast<uint32_t>(from[2]) << 8 | from[3];
}

// Not tied to a plug-in: cleanup leaves the query in place, so it also serves the next library.
// Null turns input off.
void Ky3FlashTools::setInputQuery(InputQuery query)
{
    mainFlashTools().inputQuery = query;
}

// Gives the real path of a regular file below the movie's folder, or an empty string for anything
// else, including files that do not exist.
std::string Ky3FlashTools::resolveLocalFile(const std::string& moviePath, const std::string& path)
{
    if (path.empty())
        return std::string();
    const std::string folder = realPath(folderOf(moviePath));
    if (folder.empty())
        return std::string();
    // Links and ".." are resolved before the comparison: for a movie in /m/a, "../x.flv" becomes
    // /m/x.flv and is refused.
    const std::string target = realPath(path[0] == '/' ? path : folder + "/" + path);
    // The closing slash keeps the folder /m/a from matching /m/ab/x.flv. The root already ends in
    // one, and a second would match nothing.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    struct stat status;
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0 ||
        stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::string();
    return target;
}

void Ky3FlashTools::fillBrowserFuncs(NPNetscapeFuncs& table)
{
    // Clears the table first, so the entries of later interface versions that are not assigned
    // below stay null.
    table = NPNetscapeFuncs{};
    table.size = sizeof(NPNetscapeFuncs);
    table.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    // The compiler checks each function against its slot's type, but slots of the same type, such
    // as getproperty and the object operations around it, can be swapped unnoticed; keep to the
    // table's order when adding one.
    table.geturl = nsGetURL;
    table.posturl = nsPostURL;
    table.requestread = nsRequestRead;
    table.newstream = nsNewStream;
    table.write = nsWrite;
    table.destroystream = nsDestroyStream;
    table.status = nsStatus;
    table.uagent = nsUserAgent;
    table.memalloc = nsMemAlloc;
    table.memfree = nsMemFree;
    table.memflush = nsMemFlush;
    table.reloadplugins = nsReloadPlugins;
    table.getJavaEnv = nsGetJavaEnv;
    table.getJavaPeer = nsGetJavaPeer;
    table.geturlnotify = nsGetURLNotify;
    table.posturlnotify = nsPostURLNotify;
    table.getvalue = nsGetValue;
    table.setvalue = nsSetValue;
    table.invalidaterect = nsInvalidateRect;
    table.invalidateregion = nsInvalidateRegion;
    table.forceredraw = nsForceRedraw;
    table.getstringidentifier = nsGetStringIdentifier;
    table.getstringidentifiers = nsGetStringIdentifiers;
    table.getintidentifier = nsGetIntIdentifier;
    table.identifierisstring = nsIdentifierIsString;
    table.utf8fromidentifier = nsUTF8FromIdentifier;
    table.intfromidentifier = nsIntFromIdentifier;
    table.createobject = nsCreateObject;
    table.retainobject = nsRetainObject;
    table.releaseobject = nsReleaseObject;
    table.invoke = nsInvoke;
    table.invokeDefault = nsInvokeDefault;
    table.evaluate = nsEvaluate;
    table.getproperty = nsGetProperty;
    table.setproperty = nsSetProperty;
    table.removeproperty = nsRemoveProperty;
    table.hasproperty = nsHasProperty;
    table.hasmethod = nsHasMethod;
    table.releasevariantvalue = nsReleaseVariantValue;
    table.setexception = nsSetException;
}
