// The preferences' tests: user defaults of the test's own (read back from
// the file with libplist), the settings the preferences apply put back after
// each test, and the commands the preferences queue.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3QTTools.h"
#include "TestFiles.h"
#include "VXLPreferences.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

namespace preftest {

// A property list document of a dictionary's XML entries.
inline std::string xml(const std::string& entries)
{
    return "<dict>" + entries + "</dict>";
}

// A value of a dictionary as text: integers and reals in decimal (reals as
// "%g"), strings as they are, "(none)" for a missing key, "(other)" for any
// other kind.
inline std::string text(plist_t dict, const char* key)
{
    plist_t node = dict != nullptr ? plist_dict_get_item(dict, key) : nullptr;
    if (node == nullptr)
        return "(none)";
    switch (plist_get_node_type(node)) {
    case PLIST_UINT:
        return std::to_string(VexaloPropertyList::integerValue(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        std::string out = value != nullptr ? value : "";
        free(value);
        return out;
    }
    default:
        return "(other)";
    }
}

// The player host's main-thread calls, queued to the Qt event loop as the
// program's host queues them.
class EventLoopHost : public Ky3PlayerHost {
public:
    void performOnMainThread(std::function<void()> task) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
};

class PreferencesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ky3PlayerHost::install(&host);
        savedPath = VexaloUserDefaults::standardUserDefaults().path();
        resetStore();
        savedIgnoreSound = Ky3QTTools::alwaysIgnoreSoundChannel;
        savedSmoothSound = Ky3QTTools::qtsmoothSound;
        savedWidth = Ky3QTTools::movieFolderMaxWidth;
        savedHeight = Ky3QTTools::movieFolderMaxHeight;
        savedScreenshots = Ky3QTTools::screenshotPath();
        savedPercent = Ky3PlayerMediaManagerBase::maxMemoryUsagePercent;
    }
    void TearDown() override
    {
        Ky3QTTools::alwaysIgnoreSoundChannel = savedIgnoreSound;
        Ky3QTTools::qtsmoothSound = savedSmoothSound;
        Ky3QTTools::movieFolderMaxWidth = savedWidth;
        Ky3QTTools::movieFolderMaxHeight = savedHeight;
        Ky3QTTools::setScreenshotPath(savedScreenshots);
        Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = savedPercent;
        VexaloUserDefaults::standardUserDefaults().setPath(savedPath);
        Ky3PlayerHost::install(nullptr);
    }

    // A new empty store; nothing queued.
    void resetStore()
    {
        ++stores;
        VexaloUserDefaults::standardUserDefaults().setPath(storePath().string());
        commands.clear();
    }
    std::filesystem::path storePath() const { return folder.path / ("UserDefaults" + std::to_string(stores) + ".plist"); }

    // Stores the value of "VXL_PREFERENCES" given as XML.
    void storeXML(const std::string& value)
    {
        const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>\n";
        VexaloPlist node = VexaloPropertyList::fromXML(document);
        ASSERT_TRUE(node) << value;
        VexaloUserDefaults::standardUserDefaults().setObject(node.get(), VXLPreferences::preferencesKey);
    }

    // "VXL_PREFERENCES" as the file holds it, or null.
    VexaloPlist readBack(const char* key = VXLPreferences::preferencesKey)
    {
        VexaloPlist file;
        std::string error;
        if (VexaloPropertyList::readFile(storePath().string(), file, error) != VexaloPropertyList::ReadResult::ok)
            return nullptr;
        plist_t value = plist_dict_get_item(file.get(), key);
        return VexaloPlist(value != nullptr ? plist_copy(value) : nullptr);
    }

    std::function<bool(const std::string&)> queue()
    {
        return [this](const std::string& command) {
            commands.push_back(command);
            return true;
        };
    }

    TempFolder folder{"vexalo-preferences"};
    std::vector<std::string> commands;

private:
    EventLoopHost host;
    int stores = 0;
    std::string savedPath;
    bool savedIgnoreSound = false;
    bool savedSmoothSound = false;
    int savedWidth = 0;
    int savedHeight = 0;
    std::string savedScreenshots;
    double savedPercent = 0;
};

}  // namespace preftest
