// A small plug-in written to the Flash host's contract. It records what the
// host hands it, plays a "movie" whose frame count and rate it reads from the
// SWF header it is fed, draws the current frame as a colour on update events,
// asks to be redrawn when its frame changes, answers the host's scripting
// calls, and calls the host's value, identifier, object and variant
// functions while an instance is created.
#include <cstddef>
#include <cstring>
#include <string>

#include "FlashTestPlugin.h"

namespace {

// NP_Initialize copies the host's function table into one shared state and hands back the
// plug-in's callbacks, which find their record through npp->pdata and log each step in it. The
// test reads that state, and sets its control switches, through flashTestState. Stream bytes pile
// up in a record until the stream is destroyed, and only then are frame count and rate known. From
// then on null events advance the frame and request a redraw, and update events paint it into the
// bitmap last given by setWindow.
FlashTestState state;

FlashTestInstance& recordOf(NPP npp)
{
    if (npp != nullptr && npp->pdata != nullptr)
        return *static_cast<FlashTestInstance*>(npp->pdata);
    // Calls without an instance, or after its destruction cleared pdata, land in this spare record
    // instead of dereferencing null.
    return state.stray;
}

FlashTestStream& streamOf(NPP npp, NPStream* stream)
{
    FlashTestInstance& record = recordOf(npp);
    // pdata holds the stream's position plus one, as newStream sets it: 1 means streams[0]. A null
    // pdata wraps to a huge index, which at() rejects.
    return record.streams.at(reinterpret_cast<std::size_t>(stream->pdata) - 1);
}

void invalidate(FlashTestInstance& record)
{
    // NPRect runs top, left, bottom, right, hence height before width.
    NPRect all{0, 0, static_cast<uint16_t>(record.window.height), static_cast<uint16_t>(record.window.width)};
    state.browser.invalidaterect(record.npp, &all);
}

// The scriptable object of an instance.
struct MovieObject : NPObject {
    // A plain pointer, so the records in state.instances must not move while the object lives.
    FlashTestInstance* record;
};

NPObject* allocateMovie(NPP npp, NPClass*)
{
    auto* object = new MovieObject;
    // Relies on newInstance having set pdata before it calls createobject; otherwise the object
    // would be tied to the stray record.
    object->record = &recordOf(npp);
    ++state.liveObjects;
    return object;
}

void deallocateMovie(NPObject* object)
{
    --state.liveObjects;
    delete static_cast<MovieObject*>(object);
}

void answerInt(NPVariant* result, int32_t value)
{
    result->type = NPVariantType_Int32;
    result->value.intValue = value;
}

bool invokeMovie(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    FlashTestInstance& record = *static_cast<MovieObject*>(object)->record;
    // The host allocates this text, so it is copied into method first and then given back through
    // the host's own memfree.
    NPUTF8* text = state.browser.utf8fromidentifier(name);
    const std::string method = text != nullptr ? text : "";
    state.browser.memfree(text);
    FlashTestCall call{method, {}};
    // Arguments of other types are dropped, so GotoFrame below tests the number of integers
    // passed, not argCount.
    for (uint32_t i = 0; i < argCount; ++i)
        if (args[i].type == NPVariantType_Int32)
            call.intArgs.push_back(args[i].value.intValue);
    // Logged before the name is matched, so unknown methods show up in calls too.
    record.calls.push_back(call);

    if (method == "TotalFrames") {
        answerInt(result, record.totalFrames);
    } else if (method == "CurrentFrame") {
        answerInt(result, record.currentFrame);
    } else if (method == "IsPlaying") {
        result->type = NPVariantType_Bool;
        result->value.boolValue = record.playing;
    } else if (method == "GotoFrame" && call.intArgs.size() == 1) {
        int frame = call.intArgs[0];
        // With 10 frames, 12 becomes 9 and -3 becomes 0. With no frames yet, 5 becomes -1 here,
        // which the next line lifts to 0.
        frame = frame < 0 ? 0 : (frame >= record.totalFrames ? record.totalFrames - 1 : frame);
        record.currentFrame = frame < 0 ? 0 : frame;
        invalidate(record);
    } else if (method == "Play") {
        record.playing = true;
    } else if (method == "StopPlay") {
        record.playing = false;
    } else {
        return false;
    }
    return true;
}

// Only allocate, deallocate and invoke are filled in. There is no hasMethod, so a caller learns
// that a method is unknown from invoke returning false.
NPClass movieClass = {NP_CLASS_STRUCT_VERSION, allocateMovie, deallocateMovie, nullptr, nullptr, invokeMovie,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

NPError newInstance(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    // A refusal comes before the record is made: state.instances does not grow and pdata stays as
    // it was.
    if (state.control.newResult != NPERR_NO_ERROR)
        return state.control.newResult;
    FlashTestInstance& record = state.instances.emplace_back();
    record.npp = npp;
    record.ndataAtNew = npp->ndata;
    record.mime = type;
    record.mode = mode;
    for (int16_t i = 0; i < argc; ++i)
        record.args.emplace_back(argn[i], argv[i]);
    // Must precede the browser calls below, since allocateMovie looks the record up through pdata.
    npp->pdata = &record;

    const NPNetscapeFuncs& browser = state.browser;
    // The drawing model travels as the pointer's own value, not as an address. The host's answer
    // is only recorded; creation goes on either way.
    record.setValueResult =
        browser.setvalue(npp, NPPVpluginDrawingModel, reinterpret_cast<void*>(state.control.drawingModel));

    // A movie's script talks to the page: call the window object, read one
    // of its properties, give both back.
    NPObject* window = nullptr;
    if (browser.getvalue(npp, NPNVWindowNPObject, &window) == NPERR_NO_ERROR && window != nullptr) {
        NPVariant message;
        message.type = NPVariantType_String;
        // NPString is counted: 6 is the length of the text without its terminating zero.
        message.value.stringValue = NPString{"loaded", 6};
        NPVariant ignored;
        ignored.type = NPVariantType_Void;
        const NPIdentifier status = browser.getstringidentifier("status");
        record.windowInvoked = browser.invoke(npp, window, status, &message, 1, &ignored);
        NPVariant property;
        property.type = NPVariantType_Void;
        if (browser.getproperty(npp, window, browser.getstringidentifier("top"), &property)) {
            // Compared while the property's reference is still held; releasing the variant comes
            // after.
            record.windowPropertyIsWindow =
                property.type == NPVariantType_Object && property.value.objectValue == window;
            browser.releasevariantvalue(&property);
        }
        browser.releaseobject(window);
    }
    // The record keeps the reference createobject returns until destroyInstance releases it.
    if (state.control.scriptable)
        record.scriptable = browser.createobject(npp, &movieClass);
    return NPERR_NO_ERROR;
}

NPError destroyInstance(NPP npp, NPSavedData**)
{
    FlashTestInstance& record = recordOf(npp);
    // The record itself stays in state.instances, so a test can still inspect a destroyed
    // instance.
    record.destroyed = true;
    if (record.scriptable != nullptr)
        state.browser.releaseobject(record.scriptable);
    record.scriptable = nullptr;
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP npp, NPWindow* window)
{
    FlashTestInstance& record = recordOf(npp);
    record.window = *window;
    // Copies the bitmap's description, not its pixels: drawFrame later writes into the host's
    // memory, which must stay valid until another bitmap is set. Other window types keep the
    // previous bitmap.
    if (window->type == NPWindowTypeDrawable && window->window != nullptr)
        record.bitmap = *static_cast<Ky3FlashBitmap*>(window->window);
    ++record.setWindowCalls;
    return state.control.setWindowResult;
}

NPError newStream(NPP npp, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype)
{
    FlashTestInstance& record = recordOf(npp);
    FlashTestStream& fed = record.streams.emplace_back();
    fed.mime = type;
    fed.url = stream->url != nullptr ? stream->url : "";
    fed.end = stream->end;
    // The mode is read but not changed, so the one the host preset stands.
    fed.type = *stype;
    fed.seekable = seekable != 0;
    fed.ndata = stream->ndata;
    fed.notifyData = stream->notifyData;
    // The count after the append is the position plus one, so even the first stream gets a
    // non-null pdata.
    stream->pdata = reinterpret_cast<void*>(record.streams.size());
    return state.control.newStreamResult;
}

// Frame rate and count of a plain SWF's header.
void readMovieHeader(FlashTestInstance& record, const std::string& bytes)
{
    if (bytes.size() < 9 || bytes.compare(0, 3, "FWS") != 0)
        return;
    const auto* body = reinterpret_cast<const unsigned char*>(bytes.data()) + 8;
    // The frame rectangle is a 5-bit width followed by four fields of that width, rounded up to
    // bytes. A width of 15 gives 65 bits, so 9 bytes.
    const std::size_t rect = (5 + 4 * (body[0] >> 3) + 7) / 8;
    if (8 + rect + 4 > bytes.size())
        return;
    // The rate is 8.8 fixed point, low byte first: bytes 0x80 0x0C give 12.5. The count is
    // little-endian too: 0x2C 0x01 is 300.
    record.frameRate = body[rect + 1] + body[rect] / 256.0;
    record.totalFrames = body[rect + 2] | body[rect + 3] << 8;
}

NPError destroyStream(NPP npp, NPStream* stream, NPReason reason)
{
    FlashTestStream& fed = streamOf(npp, stream);
    fed.destroyReason = reason;
    // Parsed whatever the reason; a stream cut off before the header ends leaves rate and count
    // unchanged.
    if (fed.mime == "application/x-shockwave-flash")
        readMovieHeader(recordOf(npp), fed.bytes);
    return NPERR_NO_ERROR;
}

void streamAsFile(NPP npp, NPStream* stream, const char* fname)
{
    streamOf(npp, stream).asFile = fname != nullptr ? fname : "";
}

int32_t writeReady(NPP npp, NPStream* stream)
{
    ++streamOf(npp, stream).writeReadyCalls;
    // So large an answer leaves the chunk size to the host; writeLimit does the restricting, in
    // write.
    return 0x0FFFFFFF;
}

int32_t write(NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer)
{
    if (state.control.refuseWrites)
        return -1;
    FlashTestStream& fed = streamOf(npp, stream);
    const int32_t limit = state.control.writeLimit;
    // With a limit of 100, a chunk of 250 returns 100, and the host has to offer the other 150
    // again from offset + 100.
    const int32_t taken = limit > 0 && len > limit ? limit : len;
    fed.offsets.push_back(offset);
    // Each offset must equal the bytes taken so far; one gap or repeat leaves this false for good.
    fed.offsetsInOrder = fed.offsetsInOrder && static_cast<std::size_t>(offset) == fed.bytes.size();
    fed.bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(taken));
    return taken;
}

void drawFrame(FlashTestInstance& record)
{
    const Ky3FlashBitmap& bitmap = record.bitmap;
    if (bitmap.pixels == nullptr)
        return;
    // The second byte carries the frame's low 8 bits, so a test can read the frame from a pixel;
    // frame 300 shows as 44.
    const unsigned char pixel[4] = {0xFF, static_cast<unsigned char>(record.currentFrame & 0xFF), 0x40, 0x80};
    for (int32_t y = 0; y < bitmap.height; ++y) {
        unsigned char* row =
            static_cast<unsigned char*>(bitmap.pixels) + static_cast<std::ptrdiff_t>(y) * bitmap.rowBytes;
        for (int32_t x = 0; x < bitmap.width; ++x)
            std::memcpy(row + 4 * x, pixel, 4);
    }
}

int16_t handleEvent(NPP npp, void* event)
{
    FlashTestInstance& record = recordOf(npp);
    const Ky3FlashEvent& received = *static_cast<const Ky3FlashEvent*>(event);
    record.events.push_back(received);
    // The check on totalFrames also guards the modulo against zero. Playback loops: of 10 frames,
    // 9 is followed by 0.
    if (received.what == ky3_FlashNullEvent && record.playing && record.totalFrames > 0) {
        record.currentFrame = (record.currentFrame + 1) % record.totalFrames;
        invalidate(record);
    } else if (received.what == ky3_FlashUpdateEvent) {
        drawFrame(record);
    }
    return 1;
}

void urlNotify(NPP npp, const char* url, NPReason reason, void* notifyData)
{
    recordOf(npp).notifies.push_back(FlashTestNotify{url != nullptr ? url : "", reason, notifyData});
}

NPError getValue(NPP npp, NPPVariable variable, void* value)
{
    FlashTestInstance& record = recordOf(npp);
    if (variable != NPPVpluginScriptableNPObject || record.scriptable == nullptr)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject**>(value) = state.browser.retainobject(record.scriptable);
    return NPERR_NO_ERROR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FlashTestState* flashTestState()
{
    return &state;
}

__attribute__((visibility("default"))) NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin)
{
    ++state.initCalls;
    state.browserSize = browser->size;
    state.browserVersion = browser->version;
    // Copies no more than the smaller of the two sizes, so a shorter host table is not read past
    // its end.
    std::memcpy(&state.browser, browser, browser->size < sizeof(state.browser) ? browser->size : sizeof(state.browser));
    state.pluginTableSizeIn = plugin->size;
    if (plugin->size < sizeof(NPPluginFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    const FlashTestControl& control = state.control;
    // A short table claims to end just before event, though the later entries are still filled in,
    // which shows whether the host heeds size.
    plugin->size = control.shortTable ? offsetof(NPPluginFuncs, event) : sizeof(NPPluginFuncs);
    plugin->newp = control.noNew ? nullptr : newInstance;
    plugin->destroy = destroyInstance;
    plugin->setwindow = control.noSetWindow ? nullptr : setWindow;
    plugin->newstream = newStream;
    plugin->destroystream = destroyStream;
    plugin->asfile = streamAsFile;
    plugin->writeready = writeReady;
    plugin->write = write;
    plugin->print = nullptr;
    plugin->event = control.noEvent ? nullptr : handleEvent;
    plugin->urlnotify = urlNotify;
    plugin->javaClass = nullptr;
    plugin->getvalue = getValue;
    plugin->setvalue = nullptr;
    // Returned after the table is filled, so a failing result still comes with complete entries.
    return control.initResult;
}

__attribute__((visibility("default"))) NPError NP_Shutdown()
{
    ++state.shutdownCalls;
    // Instances the browser never destroyed go with the plug-in.
    for (FlashTestInstance& instance : state.instances)
        if (!instance.destroyed && instance.scriptable != nullptr) {
            // Deletes directly, whatever references remain, and lowers liveObjects. Clearing the
            // pointer keeps a second shutdown from deleting it again.
            deallocateMovie(instance.scriptable);
            instance.scriptable = nullptr;
        }
    return NPERR_NO_ERROR;
}

__attribute__((visibility("default"))) NPError Flash_DisableLocalSecurity()
{
    ++state.disableSecurityCalls;
    return state.control.disableSecurityResult;
}

}  // extern "C"
