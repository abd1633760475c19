// The browser plug-in interface (NPAPI) as the Flash host speaks it: the
// records, function tables and codes shared by the host and a plug-in
// library. A plug-in exports NP_Initialize (which fills the plug-in function
// table), NP_Shutdown and optionally Flash_DisableLocalSecurity.
//
// Drawing: instances draw windowless. With drawing model 1 the window record
// is of type drawable and its window field points to a Ky3FlashBitmap over
// the host's drawing canvas; events are Ky3FlashEvent records.
#pragma once

#include <cstdint>

extern "C" {

// Sixteen bits wide, and the error enum below has the same underlying type, so a function
// returning an enumerator and one returning NPError agree at the binary boundary.
typedef int16_t NPError;
typedef int16_t NPReason;
typedef unsigned char NPBool;
// Points to writable text, so a caller has to pass a buffer of its own and not a string literal;
// the host passes a local array or a std::string copy.
typedef char* NPMIMEType;
typedef char NPUTF8;
// Opaque to the plug-in, which may only compare it or hand it back. The host puts either the
// address of a stored text or a plain integer in it, so it must not be dereferenced blindly.
typedef void* NPIdentifier;
typedef void* NPRegion;

// Errors answered by either side.
enum : NPError {
    // Zero is the one success value; the host compares each answer it checks with this constant
    // and treats every other code as a failure.
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    NPERR_INVALID_URL = 10,
    NPERR_FILE_NOT_FOUND = 11,
    NPERR_NO_DATA = 12,
    NPERR_STREAM_NOT_SEEKABLE = 13,
};

// Why a stream or URL request ended.
enum : NPReason {
    // The same reason goes to the stream's destroy call and then to the URL notification, so the
    // plug-in hears one consistent result for a request.
    NPRES_DONE = 0,
    NPRES_NETWORK_ERR = 1,
    NPRES_USER_BREAK = 2,
};

// Stream types.
enum : uint16_t {
    // The stream type travels through a pointer in the newstream call: the host stores a proposal
    // there first, NP_ASFILE for the movie itself and NP_NORMAL for a file the movie requests.
    NP_NORMAL = 1,
    NP_SEEK = 2,
    NP_ASFILE = 3,
    NP_ASFILEONLY = 4,
};

// Instance modes.
enum : uint16_t {
    NP_EMBED = 1,
    NP_FULL = 2,
};

// Variables the plug-in asks the browser for (NPN_GetValue).
typedef int32_t NPNVariable;
// The variable decides how wide the storage behind the value pointer is: the Bool entries take one
// NPBool byte, while the display, context and object entries take a whole pointer. The numbers are
// compiled into plug-in libraries and cannot be changed.
enum : NPNVariable {
    NPNVxDisplay = 1,
    NPNVxtAppContext = 2,
    NPNVnetscapeWindow = 3,
    NPNVjavascriptEnabledBool = 4,
    NPNVasdEnabledBool = 5,
    NPNVisOfflineBool = 6,
    NPNVWindowNPObject = 15,
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18,
    NPNVsupportsQuickDrawBool = 2000,
    NPNVsupportsCoreGraphicsBool = 2001,
    NPNVsupportsOpenGLBool = 2002,
    NPNVsupportsCarbonBool = 3000,
    NPNVsupportsCocoaBool = 3001,
};

// Variables the browser asks the plug-in for (NPP_GetValue) or the plug-in
// sets (NPN_SetValue).
typedef int32_t NPPVariable;
// When the browser asks, the value pointer leads to storage for the answer. When the plug-in sets
// a variable, the pointer may itself carry the number, as it does for the drawing model.
enum : NPPVariable {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    // The answer is an NPObject pointer that carries a reference; the host gives that reference
    // back when it destroys the instance.
    NPPVpluginScriptableNPObject = 15,
    NPPVpluginDrawingModel = 1000,
};

// Drawing models (the value of NPPVpluginDrawingModel).
enum : int32_t {
    // These numbers arrive cast to a pointer in NPN_SetValue; the host accepts these two and
    // answers an error for other numbers.
    NPDrawingModelQuickDraw = 0,
    NPDrawingModelCoreGraphics = 1,
};

// An instance: pdata belongs to the plug-in, ndata to the browser.
struct NPP_t {
    void* pdata;
    // The host stores its Ky3PlayerFlashStream here. Null is allowed and marks an instance without
    // a stream, such as the one that renders a preview.
    void* ndata;
};
// The address of the record identifies the instance in the host's bookkeeping, so the record must
// stay at one place from creation until destruction.
typedef NPP_t* NPP;

// The host builds this record on its stack for the length of one transfer, so the plug-in must not
// use it after the destroystream call.
struct NPStream {
    void* pdata;
    void* ndata;
    // Borrowed text: it belongs to whoever started the transfer and is not copied into the record.
    const char* url;
    // Total size in bytes, or 0 where the size is not stated. The host states it for the movie and
    // leaves 0 for files requested by URL.
    uint32_t end;
    uint32_t lastmodified;
    // The plug-in's own token from its URL request, handed back unchanged so that it can match
    // stream and request; null for the movie, which nobody requested.
    void* notifyData;
    const char* headers;
};

// Handed over by the plug-in on destruction. The host frees first buf and then the record with its
// memfree, so both have to come from the host's memalloc.
struct NPSavedData {
    int32_t len;
    void* buf;
};

// The order is top, left, bottom, right, and not x, y, width, height: an area of 550 by 400 at the
// origin is {0, 0, 400, 550}. Edges are 16-bit, so 65535 is the largest one that fits.
struct NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
};

// A singly linked list: each range points to the next one, and a null pointer ends it.
struct NPByteRange {
    int32_t offset;
    uint32_t length;
    NPByteRange* next;
};

typedef int32_t NPWindowType;
enum : NPWindowType {
    NPWindowTypeWindow = 1,
    NPWindowTypeDrawable = 2,
};

// The meaning of the window field depends on type, so the two have to be set together.
struct NPWindow {
    // Borrowed by the plug-in: the record it points to has to outlive the instance's use of it,
    // not just the setwindow call.
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    // Relative to the window's own area; the host sets it to the full width and height, so nothing
    // is clipped away.
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
};

struct NPPrint;

// The memory bitmap a windowless instance draws into with drawing model 1:
// rows top-down, rowBytes apart, four bytes a pixel in the order X, R, G, B
// (the canvas takes X as the pixel's alpha).
struct Ky3FlashBitmap {
    // The address of a canvas's pixels, not a copy. The host keeps the canvas locked for as long
    // as the plug-in may draw through it.
    void* pixels;
    int32_t width;
    int32_t height;
    // Counts the canvas's full row and not just the visible width: a canvas with 640 pixels a row
    // gives 2560, even if width is smaller. Step from row to row with this value.
    int32_t rowBytes;
};

// Event kinds of Ky3FlashEvent::what.
enum : uint16_t {
    // The values are part of the event format that the plug-in was built against, so they cannot
    // be renumbered.
    ky3_FlashNullEvent = 0,
    ky3_FlashUpdateEvent = 6,
};

// An event handed to NPP_HandleEvent: when is the program clock in
// milliseconds, where the pointer position.
struct Ky3FlashEvent {
    // Followed by two padding bytes where uint32_t is aligned to four, which puts message at
    // offset 4. The plug-in reads the record by this layout, so fields must not be reordered or
    // packed.
    uint16_t what;
    uint32_t message;
    uint32_t when;
    int32_t whereX;
    int32_t whereY;
    // Filled together with the pointer position by the host's input query; 0 when the event is
    // sent without input.
    uint16_t modifiers;
};

// Scripting.
struct NPObject;
// Declared ahead because the two types refer to each other: the class table's functions take
// objects, and each object points to its class.
struct NPClass;

// The length counts bytes, not characters, and the text need not end in a zero byte, so readers
// have to go by UTF8Length.
struct NPString {
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
};

typedef int32_t NPVariantType;
enum : NPVariantType {
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6,
};

// A tagged union: just the member selected by type may be read. A string or object inside is owned
// by the holder, who gives it back through releasevariantvalue; the other kinds need no release.
struct NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
};

// May be null in a class, in which case the host allocates a bare NPObject with malloc. The host
// sets class and reference count after this returns.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
// If present, it takes over the whole end of the object, memory included; the host then neither
// calls invalidate nor frees anything itself.
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The argument array belongs to the caller and is read-only here; an answer placed in result
// passes to the caller, who has to release it.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Version 3 stands for a class table that runs through construct, the last member below.
enum : uint32_t { NP_CLASS_STRUCT_VERSION = 3 };

// One table serves many objects. Member order is fixed by the interface, and an entry may be null,
// which the host treats as an operation that is refused.
struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// The common head of every scripting object. A larger object puts this part first, so that a
// pointer to it works as an NPObject pointer on both sides.
struct NPObject {
    NPClass* _class;
    // Starts at 1 for the creator; the release that brings it to 0 destroys the object.
    uint32_t referenceCount;
};

// The plug-in's side, filled by NP_Initialize.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                  char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// Answers how many bytes were taken. Fewer than len is fine and the host offers the rest again at
// a later offset; zero or a negative number ends the transfer as failed.
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
// The event is untyped in the interface; here it points to a Ky3FlashEvent that lives just for the
// call.
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// The host sets size and version before NP_Initialize, and the plug-in fills in the rest. The
// order is the binary contract: with 8-byte pointers the 14 entries follow an 8-byte head, 120
// bytes in all.
struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    // A data pointer, not a function; it has to stay because the two entries after it would
    // otherwise shift.
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
};

// The browser's side, handed to NP_Initialize.
typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// Memory that one side allocates and the other frees has to go through this pair, since host and
// plug-in may use different heaps.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                            const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
// The variable comes from the plug-in's list here, whereas NPN_GetValue takes one from the
// browser's list.
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// Returns a fresh copy that the caller frees with memfree, or null for an identifier that is not a
// text.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);

// Browser interface version 0.24.
enum : uint16_t {
    // The two parts are packed into one 16-bit number with major in the high byte: (0 << 8) | 24
    // gives 24.
    NP_VERSION_MAJOR = 0,
    NP_VERSION_MINOR = 24,
};

// Read by the plug-in at fixed offsets, so entries may be appended but never moved or removed. The
// size field lets the plug-in tell how far the table reaches.
struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_EvaluateProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_RemovePropertyProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    // Entries of later interface versions; this browser leaves them null.
    void* pushpopupsenabledstate;
    // Untyped pointers are enough for these slots because the host does not call them; they keep
    // the following slots at their places.
    void* poppopupsenabledstate;
    void* enumerate;
    void* pluginthreadasynccall;
    void* construct;
    void* getvalueforurl;
    void* setvalueforurl;
    void* getauthenticationinfo;
    void* scheduletimer;
    void* unscheduletimer;
    void* popupcontextmenu;
    void* convertpoint;
};

// Entry points a plug-in library exports.
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
typedef NPError (*Flash_DisableLocalSecurityFunc)(void);

}  // extern "C"
