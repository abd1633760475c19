/*
 * Finds the services that the module runtime talks to, and does the windowless work of the
 * built-in ones. Callers go through get(), which answers the installed object or falls back to a
 * single built-in one. Handler errors are cut down to one line each and thinned out per module and
 * handler, using a table under its own mutex. Key, MIDI and DMX input is handed on to
 * VXLModuleManager, and whatever the modules do with it, the filters return true.
 */
#include "VXLModuleEditorServices.h"

#include <atomic>
#include <cstdio>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PurePlayEvent.h"
#include "PexaTimeCounter.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"

namespace {

std::atomic<VXLModuleEditorServices*> installedServices{nullptr};

VXLModuleEditorServices& builtIn()
{
    static VXLModuleEditorServices services;
    return services;
}

// The last line of an error text that holds something: the exception of a
// traceback, the message of a syntax error.
std::string lastLine(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // Trailing line ends and spaces go first, so "Traceback\nValueError: x\n" ends after the
        // x; the newline found at 9 then puts begin at 10 and gives "ValueError: x". A text of
        // nothing but blanks runs down to 0 and gives "error".
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' '))
            --end;
        std::size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        if (end > begin)
            return text.substr(begin, end - begin);
        end = begin > 0 ? begin - 1 : 0;
    }
    return "error";
}

}  // namespace

VXLModuleEditorServices& VXLModuleEditorServices::get()
{
    VXLModuleEditorServices* services = installedServices.load();
    return services != nullptr ? *services : builtIn();
}

void VXLModuleEditorServices::install(VXLModuleEditorServices* services)
{
    installedServices.store(services);
}

void VXLModuleEditorServices::addContextErrors(VXLModule* module, int kind, const Ky3PureCompileScriptContext& context)
{
    const std::string moduleName = module != nullptr ? Ky3PurePythonRuntime::uniToUtf8(module->name) : std::string();
    const std::string key = moduleName + "|" + VXLModule::kindName(kind);
    const uint32_t now = PexaTimeCounter::get_millisecs();
    for (const Ky3PureCompileScriptError& error : context.errors) {
        int leftOut = 0;
        {
            std::lock_guard<std::mutex> hold(repeatsMutex);
            Repeat& repeat = repeats[key];
            // The unsigned difference stays right when the millisecond counter wraps: printed at
            // 4294967000 and now at 200 gives 496, still within the second. As now is read once
            // per call, one context prints at most its first error and counts the others.
            if (repeat.printed && now - repeat.printedAt < 1000) {
                ++repeat.leftOut;
                continue;
            }
            leftOut = repeat.leftOut;
            repeat.printed = true;
            repeat.printedAt = now;
            repeat.leftOut = 0;
        }
        std::string line = "Vexalo - module " + moduleName + ", handler " + VXLModule::kindName(kind) + ": " +
                           lastLine(Ky3PurePythonRuntime::uniToUtf8(error.message));
        if (leftOut > 0)
            line += " (and " + std::to_string(leftOut) + " more since the last report)";
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

void VXLModuleEditorServices::resetAllInstances()
{
    // resetInstancesOf takes the same lock again for each module, so this relies on the module
    // lock being recursive.
    VXLModuleManager::lock();
    for (VXLModule* module : VXLModuleManager::modules)
        resetInstancesOf(module);
    VXLModuleManager::unlock();
}

void VXLModuleEditorServices::resetInstancesOf(VXLModule* module)
{
    VXLModuleManager::lock();
    if (moduleToWindow(module) != nullptr)
        module->resetInstancesPending = true;
    VXLModuleManager::unlock();
}

void VXLModuleEditorServices::saveAllModules()
{
    VXLModuleManager::saveAll();
}

void VXLModuleEditorServices::saveAllModulesPrefs()
{
    VXLModuleManager::saveAll();
}

bool VXLModuleEditorServices::eventFilter(Ky3PurePlayEvent* event)
{
    if (event != nullptr && (event->kind == ky3_EventKeyDown || event->kind == ky3_EventKeyUp))
        VXLModuleManager::processDirectEventScripts(*event);
    return true;
}

bool VXLModuleEditorServices::filterMidiPacket(Ky3PlayerMidiPacket* packet)
{
    if (packet != nullptr)
        VXLModuleManager::processMidiPacketScripts(*packet);
    return true;
}

bool VXLModuleEditorServices::filterDMXPacket(Ky3PlayerDMXPacket* packet)
{
    if (packet != nullptr)
        VXLModuleManager::filterDMXPacket(*packet);
    return true;
}
