// The script tool windows as the module editor's services reach them: each
// call goes to the window the interface made (the shared instance) and says
// whether there was one, so that the services can fall back on their
// built-in form (standard error) without it.
#pragma once

#include <string>
#include <vector>

class Ky3PureCompileScriptContext;

namespace VXLMEditorScriptTools {

// Script output for the output window (any thread); false without one.
bool addString(const std::string& text);
// The errors a module handler's run collected, for the error window (render
// thread); false without one.
bool addContextErrors(const Ky3PureCompileScriptContext& context);
// The main interface's control keywords for the keyword browser, once after
// the launch splash (main thread); false without one.
bool setupKeywords(const std::vector<std::string>& keywords);
// The browser's main-thread work: a keyword picked meanwhile is shown.
void keywordBrowserPeriodical();
// A keyword picked in the main interface (render thread), for the browser
// while its pick button is down; false without a browser.
bool newkeywordSelectedInUI(const std::string& keyword);

}  // namespace VXLMEditorScriptTools
