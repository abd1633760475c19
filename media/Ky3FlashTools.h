// The Flash plug-in host: loads the Flash player plug-in library, acts as its
// browser (the browser function table, local files fed as streams, the window
// object handed to its scripts) and inspects Flash (SWF) files.
//
// Every call into the plug-in, and every browser function it calls back, runs
// on the GUI thread. Instances belong to Ky3PlayerFlashStream (their ndata
// field points to the stream) or, for the duration of one inspection, to the
// host itself (ndata null).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Ky3FlashPluginAPI.h"
#include "PexaUniString.h"

class PexaCanvas;

class Ky3FlashTools {
public:
    // The plug-in library's file name in the bundle's Plug-Ins folder.
    static constexpr const char* pluginFileName = "libflashplayer.so";
    // The MIME type of Flash movies.
    static constexpr const char* flashMimeType = "application/x-shockwave-flash";
    // Largest width or height accepted from a file header, in pixels.
    static constexpr int maxFlashSize = 8192;
    // Bytes a local file is handed to the plug-in at a time.
    static constexpr int urlChunkSize = 102400;

    // The bundle's plug-in path: Plug-Ins/<pluginFileName> in the bundle
    // (VexaloBundle); "" without a bundle.
    static std::string pluginPath();

    // Loads the plug-in from pluginPath() / from libraryPath and initialises
    // it. False (and nothing loaded) when the library cannot be opened, does
    // not export NP_Initialize, or its initialisation or function table fails.
    static bool init();
    static bool init(const std::string& libraryPath);
    // Shuts the plug-in down (NP_Shutdown when exported) and closes the
    // library. Streams still alive afterwards make no further plug-in calls.
    static bool cleanup();
    static bool isLoaded();
    // Whether the calling thread is the Flash host's (the one that loaded
    // the plug-in, which makes every plug-in call).
    static bool isHostThread();
    // The plug-in's function table, or null when no plug-in is loaded.
    static const NPPluginFuncs* pluginFuncs();

    // Size and rate of a Flash file from its header; with a preview canvas,
    // also renders the frame in the middle of the movie into it (the canvas
    // keeps its size). False when no plug-in is loaded, the file is not a
    // readable SWF, or the preview cannot be made.
    static bool inspectFlashFile(const PexaUniString& path, int& width, int& height, double& fileLength,
                                 double& frameRate, PexaCanvas* preview);
    // The header part of inspectFlashFile, which needs no plug-in.
    static bool readFlashHeader(const std::string& path, int& width, int& height, double& fileLength,
                                double& frameRate);

    // Instances. newInstance creates the plug-in side of instance (whose
    // ndata the caller set) for a Flash movie, embedded, with the given
    // arguments. destroyInstance releases the scriptable object (and clears
    // it), destroys the plug-in side and releases the window objects handed
    // out for the instance. An instance outlives the plug-in that made it
    // only as a record: after cleanup no call reaches a plug-in for it, and
    // the calls below answer as for a missing entry.
    static bool newInstance(NPP instance, const char* const names[], const char* const values[], int16_t count);
    static void destroyInstance(NPP instance, NPObject*& scriptable);
    // The plug-in's scriptable object of the instance (one reference held by
    // the caller), or null.
    static NPObject* getScriptableObject(NPP instance);

    // Calls a method of a scriptable object: 0 done, 1 the call failed, 2 no
    // object. result (when given) receives the answer, which the caller
    // releases; without it the answer is released here.
    static int invoke(NPP instance, NPObject* object, const char* method, const NPVariant* args,
                      uint32_t argCount, NPVariant* result);
    // The same for an integer answer (9 when the answer is not an integer).
    static int invoke(NPP instance, NPObject* object, const char* method, int& result);
    // The same for a boolean answer (9 when the answer is not a boolean).
    static int invoke(NPP instance, NPObject* object, const char* method, bool& result);
    // The same with one integer argument and no answer wanted.
    static int invokeWithInt(NPP instance, NPObject* object, const char* method, int32_t argument);

    // Sends an event of the given kind, stamped with the program clock; with
    // withInput, also with the pointer position and modifier keys. False when
    // the plug-in has no event entry.
    static bool sendEvent(NPP instance, uint16_t what, bool withInput);

    // Feeds a stream the plug-in accepted: the open file from its current
    // position to its end in chunks of chunkSize bytes, or a block of bytes,
    // at running offsets. What the plug-in does not take of a chunk is offered
    // again. False when it refuses the data (a negative answer, or nothing
    // taken) or the file cannot be read.
    static bool feedStream(NPP instance, NPStream* stream, std::FILE* file, std::size_t chunkSize);
    static bool feedStream(NPP instance, NPStream* stream, const unsigned char* bytes, std::size_t count);

    // Hands a whole movie to the plug-in as a file stream (type "as file"):
    // the stream record gets url and the instance's ndata, the bytes come
    // from the block when given, else from the file at path, in chunks of
    // 1024 bytes; then the plug-in is given path as the stream's file and the
    // stream is ended. True when the plug-in accepted the stream, all its
    // bytes and its end.
    static bool streamMovie(NPP instance, const std::string& url, const std::string& path,
                            const unsigned char* bytes, std::size_t count);

    // Points bitmap and window at the pixels of canvas (locked by the caller)
    // for an instance drawing width x height pixels.
    static void makeBitmapWindow(PexaCanvas& canvas, int width, int height, Ky3FlashBitmap& bitmap,
                                 NPWindow& window);
    // Copies the plug-in's bitmap (X, R, G, B bytes) into canvas words with
    // alpha in the top byte; both canvases locked, of the same size.
    static void copyBitmapToCanvas(const PexaCanvas& bitmap, PexaCanvas& canvas);

    // Where the events find the pointer and the modifier keys. The player
    // installs its query; until then the pointer is at (0, 0) and no key is
    // held.
    using InputQuery = void (*)(int32_t& x, int32_t& y, uint16_t& modifiers);
    static void setInputQuery(InputQuery query);

    // Serves a local file for the instance's URL request: the path of a
    // "file:" URL, or a URL without a scheme, resolved against the folder of
    // the stream's movie. Only regular files below that folder are served
    // (after resolving "..", "." and symbolic links); the result is the
    // resolved path, or empty when refused.
    static std::string resolveLocalFile(const std::string& moviePath, const std::string& path);

    // The browser function table handed to the plug-in.
    static void fillBrowserFuncs(NPNetscapeFuncs& table);
};
