// Errors of module handler scripts as the script error window lists them.
//
// The module runtime compiles every handler under the name "_VXL_START_" +
// module name + "|_VXL_|" + handler keyword + "_VXL_END_"; a traceback entry
// whose script carries such a name points at a module handler, any other
// (a class script, a script of the main document) at none. An error is
// listed only when its innermost entry is a module handler; its title names
// that module, handler and line, and its traceback keeps the entries of
// module handlers, innermost first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Ky3PureCompileScriptContext;

// One traceback entry: a module's handler and a line in it.
struct VXLErrorDescLocationC {
    std::u16string module;
    int scriptType = 0;
    int line = 0;
    bool operator==(const VXLErrorDescLocationC&) const = default;
};

// One error as it crosses from the script thread to the window.
struct VXLErrorDescC {
    std::u16string title;
    std::u16string desc;   // the error's message
    std::u16string line1;  // a compile error's source line
    std::u16string line2;  // and its caret line; empty for a run-time error
    std::vector<VXLErrorDescLocationC> traceback;
    bool operator==(const VXLErrorDescC&) const = default;
};

namespace VXLErrorDesc {

// The module and handler kind a compiled script's name names; false for a
// name that does not read as a module handler's.
bool readScriptName(std::u16string_view name, std::u16string& module, int& scriptType);

// "INIT", "MESSAGE", "PERIODICAL", ... by handler kind, as the module
// editor's handler pop-up names them; "?" for others.
std::u16string handlerName(int scriptType);

// "Runtime error in "MODULE" (MESSAGE) at line 3", or "Compile error in ...".
std::u16string title(bool compile, const std::u16string& module, int scriptType, int line);
// "\"PERIODICAL\" line 3": a traceback entry in the menu.
std::u16string menuItem(const VXLErrorDescLocationC& location);

// One error from its decoded parts: the locations' script names and lines,
// outermost first. Nothing when the innermost one is no module handler.
struct Decoded {
    bool compile = false;
    std::u16string message, line1, line2;
    std::vector<std::pair<std::u16string, int>> locations;  // script name, line
};
bool build(const Decoded& decoded, VXLErrorDescC& out);

// Every error of a context that lists: run-time errors (kind 1) and compile
// errors (kind 2) that decode, whose innermost location is a module handler.
std::vector<VXLErrorDescC> buildErrorArrayFromContext(Ky3PureCompileScriptContext& context);

}  // namespace VXLErrorDesc
