/*
 * Turns the errors collected in a script context into records the error window can show.
 * buildErrorArrayFromContext decodes each error, reduces its locations to script names and lines,
 * and hands them to build. That asks readScriptName which module and handler a name stands for,
 * then composes the title and the traceback. Locations run outermost first until build reverses
 * them, so the last entry decides whether an error is listed.
 */
#include "VXLErrorDesc.h"

#include <QString>

#include <array>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureScript.h"

namespace VXLErrorDesc {

namespace {

// By handler kind: the handler's name, as the editor's handler pop-up, the
// module files and the compiled names give it.
constexpr std::array<std::u16string_view, 9> kinds = {
    u"INIT", u"MESSAGE", u"PERIODICAL", u"CLEANUP", u"EVENT", u"KEYWORDEVENT", u"PAUSEEVENT", u"SERIALIZE", u"DESERIALIZE",
};

std::u16string fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

// Copies by length, so the text needs no terminator; a null pointer or a length of zero or less
// gives an empty string.
std::u16string fromUni(const PexaUniString& text)
{
    return text.ustring != nullptr && text.length > 0
               ? std::u16string(reinterpret_cast<const char16_t*>(text.ustring), static_cast<std::size_t>(text.length))
               : std::u16string();
}

}  // namespace

// Cuts the name at its markers: "_VXL_START_Bass|_VXL_|MESSAGE_VXL_END_" leaves
// "Bass|_VXL_|MESSAGE", which gives module "Bass" and kind 1, the index of MESSAGE in kinds. The
// outputs are written only on success.
bool readScriptName(std::u16string_view name, std::u16string& module, int& scriptType)
{
    static constexpr std::u16string_view start = u"_VXL_START_", end = u"_VXL_END_", separator = u"|_VXL_|";
    const std::size_t from = name.find(start);
    if (from == std::u16string_view::npos)
        return false;
    const std::size_t first = from + start.size();
    const std::size_t to = name.find(end, first);
    if (to == std::u16string_view::npos)
        return false;
    const std::u16string_view inner = name.substr(first, to - first);
    const std::size_t split = inner.find(separator);
    if (split == std::u16string_view::npos)
        return false;
    std::u16string_view keyword = inner.substr(split + separator.size());
    // Drops what follows a second separator; without one, find returns npos and substr keeps the
    // whole rest.
    keyword = keyword.substr(0, keyword.find(separator));
    for (std::size_t kind = 0; kind < kinds.size(); ++kind)
        if (kinds[kind] == keyword) {
            module = std::u16string(inner.substr(0, split));
            scriptType = static_cast<int>(kind);
            return true;
        }
    return false;
}

std::u16string handlerName(int scriptType)
{
    return scriptType >= 0 && scriptType < static_cast<int>(kinds.size())
               ? std::u16string(kinds[static_cast<std::size_t>(scriptType)])
               : std::u16string(u"?");
}

std::u16string title(bool compile, const std::u16string& module, int scriptType, int line)
{
    std::u16string out = compile ? u"Compile error in \"" : u"Runtime error in \"";
    out += module;
    out += u"\" (";
    out += handlerName(scriptType);
    out += u") at line ";
    out += QString::number(line).toStdU16String();
    return out;
}

std::u16string menuItem(const VXLErrorDescLocationC& location)
{
    return u"\"" + handlerName(location.scriptType) + u"\" line " + QString::number(location.line).toStdU16String();
}

bool build(const Decoded& decoded, VXLErrorDescC& out)
{
    if (decoded.locations.empty())
        return false;
    VXLErrorDescLocationC innermost;
    // Locations come outermost first, so back() is the innermost entry, and it alone decides
    // whether the error is listed.
    if (!readScriptName(decoded.locations.back().first, innermost.module, innermost.scriptType))
        return false;
    innermost.line = decoded.locations.back().second;
    // Nothing was written to out before this point, so a false return leaves the caller's record
    // as it was.
    out = VXLErrorDescC();
    out.title = title(decoded.compile, innermost.module, innermost.scriptType, innermost.line);
    out.desc = decoded.message;
    if (decoded.compile) {
        out.line1 = decoded.line1;
        out.line2 = decoded.line2;
    }
    // Walks backwards to put the innermost entry first; entries whose names do not read as a
    // module handler's are left out.
    for (auto entry = decoded.locations.rbegin(); entry != decoded.locations.rend(); ++entry) {
        VXLErrorDescLocationC location;
        if (readScriptName(entry->first, location.module, location.scriptType)) {
            location.line = entry->second;
            out.traceback.push_back(std::move(location));
        }
    }
    return true;
}

std::vector<VXLErrorDescC> buildErrorArrayFromContext(Ky3PureCompileScriptContext& context)
{
    std::vector<VXLErrorDescC> errors;
    for (const Ky3PureCompileScriptError& error : context.errors) {
        Decoded decoded;
        std::string message, codeLine, caretLine;
        std::vector<Ky3PureCompileScriptErrorLocation> locations;
        bool read = false;
        if (error.type == ky3_RuntimeScriptError) {
            read = context.decodeRuntimeError(error.message, message, locations);
        } else if (error.type == ky3_CompileScriptError) {
            read = context.decodeCompileError(error.message, message, codeLine, caretLine, locations);
            decoded.compile = true;
        }
        // An error of another type, or one that fails to decode, is skipped without stopping the
        // rest.
        if (!read)
            continue;
        decoded.message = fromUtf8(message);
        decoded.line1 = fromUtf8(codeLine);
        decoded.line2 = fromUtf8(caretLine);
        bool classScript = false;
        for (const Ky3PureCompileScriptErrorLocation& location : locations) {
            // Module handlers are action scripts named by the module runtime.
            const auto* handler = dynamic_cast<const Ky3PureActionScript*>(location.script);
            // Overwritten on each pass, so after the loop it tells about the last location, the
            // innermost one. A script that is no action script counts as a class script here.
            classScript = location.classMode || handler == nullptr;
            // A location without a handler still gets an entry, with an empty name that
            // readScriptName refuses. Dropping it would let an outer handler pass for the
            // innermost one.
            decoded.locations.emplace_back(handler != nullptr ? fromUni(handler->functionName) : std::u16string(),
                                           location.line);
        }
        // The innermost entry in a class script belongs to no handler.
        VXLErrorDescC built;
        if (!classScript && build(decoded, built))
            errors.push_back(std::move(built));
    }
    return errors;
}

}  // namespace VXLErrorDesc
