/*
 * Forwards script output, errors and keywords to the shared tool windows. The shared instance is
 * asked for at each call and not kept, so a window made later is found by the next call. Where a
 * bool is returned, false means that there was no window and nothing was done, and true only that
 * the call was handed on.
 */
#include "VXLMEditorScriptTools.h"

#include "Ky3PureCompileScriptContext.h"
#include "VXLScriptErrorsController.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLScriptOutputController.h"

namespace VXLMEditorScriptTools {

bool addString(const std::string& text)
{
    VXLScriptOutputController* output = VXLScriptOutputController::sharedScriptOutputController();
    if (output == nullptr)
        return false;
    output->addString(text);
    return true;
}

bool addContextErrors(const Ky3PureCompileScriptContext& context)
{
    VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController();
    if (errors == nullptr)
        return false;
    // Decoding the errors only reads the context.
    errors->addContextErrors(const_cast<Ky3PureCompileScriptContext&>(context));
    return true;
}

bool setupKeywords(const std::vector<std::string>& keywords)
{
    VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController();
    if (browser == nullptr)
        return false;
    browser->setupKeywords(keywords);
    return true;
}

void keywordBrowserPeriodical()
{
    // Without a browser there is nothing to fall back on, so no result is reported.
    if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController())
        browser->periodical();
}

bool newkeywordSelectedInUI(const std::string& keyword)
{
    VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController();
    if (browser == nullptr)
        return false;
    // Whether the keyword is used is up to the browser; true is returned either way.
    browser->newkeywordSelectedInUI(keyword);
    return true;
}

}  // namespace VXLMEditorScriptTools
