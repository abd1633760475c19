/*
 * Loads the stored settings dictionary at launch, fills its gaps, pushes the values into the
 * media, MIDI, video capture and DMX parts, and writes the completed dictionary back. The launch
 * pass works on one dictionary from start to end: it is read or replaced by defaults, completed
 * key by key while its values are applied, then stored, and only then is the command queued that
 * lets others act on it. Capture settings that find no manager are left pending and retried by the
 * periodic pass. The MIDI source lists are refilled on request and after a set-up message, and the
 * panel's table is told to read them again.
 */
#include "VXLPreferences.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3QTTools.h"
#include "Ky3SysVersion.h"
#include "VXLPreferencesValues.h"
#include "VexaloUserDefaults.h"

using namespace VXLPreferencesValues;

namespace {

std::atomic<VXLPreferences*> sharedPreferences{nullptr};

}  // namespace

void VXLPreferencesListener::listen_to_message(long message, void*)
{
    if (message == Ky3PlayerMidiManager::setupChangedMessage)
        preferences.rescanDevices();
}

VXLPreferences::VXLPreferences(std::function<bool(const std::string&)> queue)
    : queueCommand(std::move(queue))
{
    VXLPreferences* none = nullptr;
    // Only the first instance becomes the shared one; a later instance finds the pointer taken and
    // leaves it alone.
    sharedPreferences.compare_exchange_strong(none, this);
}

VXLPreferences::~VXLPreferences()
{
    VXLPreferences* self = this;
    // Clears the shared pointer only when it names this instance, so destroying a second one does
    // not unset the first.
    sharedPreferences.compare_exchange_strong(self, nullptr);
    // A panel outliving the application is left to the process's end.
    if (QCoreApplication::instance() != nullptr)
        delete panelWindow.data();
}

QDialog* VXLPreferences::panel() const
{
    return panelWindow.data();
}

VXLPreferences* VXLPreferences::shared()
{
    return sharedPreferences.load();
}

void VXLPreferences::earlyInitialize()
{
    // Set before the panel exists, since initialize later asks corevideoEnabled whether to hide
    // the video source button.
    Ky3SysVersion::corevideoInitialSwitch = Ky3SysVersion::tigerOrHigher();
    // Widgets need a full QApplication; under a plain QCoreApplication no panel is built and the
    // settings still work without it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        buildPanel();
}

// Builds a new dictionary at each call, so a caller may change the result freely. initialize
// requires "VERSION" in it, and the screenshot folder is asked for at the time of the call.
VexaloPlist VXLPreferences::defaultPreferences()
{
    VexaloPlist dict(plist_new_dict());
    plist_t d = dict.get();
    setInteger(d, "VERSION", formatVersion);
    setReal(d, "MEDIA_SIZE_FOR_MEMORY", 60.0);
    setInteger(d, "RELEASE_MEDIA_MEM_PERCENT", 60);
    setInteger(d, "OPEN_PROJECT_MAX_MEM", 128);
    setInteger(d, "MEDIA_IGNORE_SOUND_CHANNEL", 0);
    setInteger(d, "SMOOTH_SOUND", 0);
    setInteger(d, "MEDIA_MOVIEFOLDER_MAXWIDTH", 640);
    setInteger(d, "MEDIA_MOVIEFOLDER_MAXHEIGHT", 480);
    setInteger(d, "SYPHON_OUTPUT_WIDTH", 640);
    setInteger(d, "SYPHON_OUTPUT_HEIGHT", 480);
    setString(d, "SCREENSHOT_FOLDER", Ky3QTTools::defaultScreenshotPath());
    // Each capture device has its own three keys, made by captureKey from the name and the index 0
    // to 3.
    for (int n = 0; n < captureDevices; ++n) {
        setReal(d, captureKey("CAPTURE_PRECISION", n).c_str(), 1.0);
        setInteger(d, captureKey("CAPTURE_FPS", n).c_str(), 2);
        setInteger(d, captureKey("CAPTURE_CODECACC", n).c_str(), 2);
    }
    setInteger(d, "MAPPING_USE_DEFAULT_CONFIG", 1);
    setString(d, "ANTIALIASING", "NONE");
    setString(d, "PREVIEW_RATIO", "4/3");
    setInteger(d, "PREVIEW_RATIO_VALUE_NUM", 4);
    setInteger(d, "PREVIEW_RATIO_VALUE_DEN", 3);
    setString(d, "ENGINE", "COREVIDEO");
    setInteger(d, "MIDI_SOFT_TAKEOVER", 1);
    return dict;
}

void VXLPreferences::setDefaultPreferences()
{
    VexaloPlist defaults = defaultPreferences();
    VexaloUserDefaults::standardUserDefaults().setObject(defaults.get(), preferencesKey);
}

VexaloPlist VXLPreferences::storedPreferences()
{
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(preferencesKey);
    // A value of another kind is reported as null, just like a missing one; initialize looks the
    // key up again to tell the two apart.
    if (stored && plist_get_node_type(stored.get()) != PLIST_DICT)
        return nullptr;
    return stored;
}

// Runs the whole launch sequence. The dictionary must be complete before it is stored and the
// panel filled from it, and the store must precede the queued command, so new keys belong above
// the setObject call.
void VXLPreferences::initialize()
{
    // Missing, empty, no dictionary or unversioned: the defaults, whole.
    VexaloPlist stored = storedPreferences();
    if (!stored || plist_dict_get_size(stored.get()) == 0 || plist_dict_get_item(stored.get(), "VERSION") == nullptr) {
        // storedPreferences gave null, yet the key holds something: it is a value of the wrong
        // kind, which deserves a message before it is overwritten.
        if (stored == nullptr &&
            VexaloUserDefaults::standardUserDefaults().objectForKey(preferencesKey) != nullptr)
            std::fprintf(stderr, "Vexalo: the stored preferences are no dictionary; the defaults replace them\n");
        setDefaultPreferences();
        stored = storedPreferences();
        // When the defaults cannot be read back from the store, the launch goes on with a fresh
        // copy, so dict below is not null.
        if (!stored)
            stored = defaultPreferences();
    }
    plist_t dict = stored.get();

    static_cast<void>(number(dict, "MEDIA_SIZE_FOR_MEMORY"));
    completeInteger(dict, "MAPPING_USE_DEFAULT_CONFIG", 1);

    mMIDIDeviceNames.clear();
    mMIDIDeviceIDs.clear();
    // Emptied first, so a dictionary without an ignored list leaves no source ignored in the
    // table.
    mMIDIIgnoredIDs.clear();
    rescanDevices();
    plist_t ignored = plist_dict_get_item(dict, "IGNORED_MIDI_DEVICES");
    if (ignored != nullptr && plist_get_node_type(ignored) == PLIST_ARRAY) {
        mMIDIIgnoredIDs = idsOfArray(ignored);
        if (Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager())
            midi->ignoreSources(std::set<long>(mMIDIIgnoredIDs.begin(), mMIDIIgnoredIDs.end()));
    }

    completeString(dict, "PREVIEW_RATIO", "4/3");
    completeInteger(dict, "PREVIEW_RATIO_VALUE_NUM", 4);
    completeInteger(dict, "PREVIEW_RATIO_VALUE_DEN", 3);
    completeString(dict, "ANTIALIASING", "NONE");
    // A stored dictionary that lacks this key gets 0, whereas a fresh set of defaults carries 1.
    // "RELEASE_MEDIA_MEM_PERCENT" differs likewise: 80 here, 60 in the defaults.
    completeInteger(dict, "MIDI_SOFT_TAKEOVER", 0);

    Ky3QTTools::alwaysIgnoreSoundChannel = completeInteger(dict, "MEDIA_IGNORE_SOUND_CHANNEL", 0) != 0;
    Ky3QTTools::qtsmoothSound = completeInteger(dict, "SMOOTH_SOUND", 0) != 0;
    Ky3QTTools::movieFolderMaxWidth = absolute(completeInteger(dict, "MEDIA_MOVIEFOLDER_MAXWIDTH", 640));
    Ky3QTTools::movieFolderMaxHeight = absolute(completeInteger(dict, "MEDIA_MOVIEFOLDER_MAXHEIGHT", 480));
    completeInteger(dict, "SYPHON_OUTPUT_WIDTH", 640);
    completeInteger(dict, "SYPHON_OUTPUT_HEIGHT", 480);

    mScreenshotPath = completeString(dict, "SCREENSHOT_FOLDER", Ky3QTTools::defaultScreenshotPath());
    Ky3QTTools::setScreenshotPath(mScreenshotPath);

    for (int n = 0; n < captureDevices; ++n) {
        const double precision = completeReal(dict, captureKey("CAPTURE_PRECISION", n).c_str(), 1.0);
        // The floor applies to the value in use, not to the dictionary: a stored 0.05 is kept
        // there but used as 0.1.
        mVideoCapturePrecision[n] = static_cast<float>(std::max(precision, 0.1));
        mVideoCaptureFPSLevel[n] = completeInteger(dict, captureKey("CAPTURE_FPS", n).c_str(), 2);
        mVideoCaptureCodecAccuracy[n] = completeInteger(dict, captureKey("CAPTURE_CODECACC", n).c_str(), 2);
    }
    // Without a capture manager the values stay in the member arrays and mainThreadPeriodical
    // tries again.
    captureSettingsPending = !applyCaptureSettings(true);
    mVideoCaptureDeviceNum = 0;

    Ky3PlayerMediaManagerBase::maxMemoryUsagePercent =
        memoryPercent(completeInteger(dict, "RELEASE_MEDIA_MEM_PERCENT", 80));
    completeInteger(dict, "OPEN_PROJECT_MAX_MEM", 128);

    plist_t devices = plist_dict_get_item(dict, "DMX_DEVICES");
    Ky3PlayerDMXManager* dmx = Ky3PlayerDMXManager::getDMXManager();
    if (devices != nullptr && plist_get_node_type(devices) == PLIST_ARRAY && dmx != nullptr) {
        dmx->removeDevice(-1);
        for (uint32_t i = 0; i < plist_array_get_size(devices); ++i) {
            plist_t device = plist_array_get_item(devices, i);
            if (plist_get_node_type(device) != PLIST_DICT)
                continue;
            const int universe = integer(device, "UNIVERSE").value_or(0);
            // Entries of any other type are passed over without a device being made, but they stay
            // in the dictionary that is written back.
            if (stringOf(device, "TYPE").value_or("") != "DMXUSBPRO")
                continue;
            const bool sendMode = integer(device, "SENDMODE").value_or(0) != 0;
            dmx->addDevice(universe, new Ky3PlayerDMXUsbProDevice(stringOf(device, "PATH").value_or(""), sendMode));
        }
    }

    VexaloUserDefaults::standardUserDefaults().setObject(dict, preferencesKey);
    if (queueCommand)
        queueCommand("applyPreferences");

    // The panel may already exist from earlyInitialize, built before any settings were read, so
    // its controls are filled now.
    if (panelWindow != nullptr) {
        fillPanel(dict);
        if (!Ky3SysVersion::corevideoEnabled())
            videoSourceButton->hide();
    }
    // Registered once only: a repeated initialize keeps the first listener, and a launch without a
    // MIDI manager leaves it unset for another call to try.
    if (!mListener) {
        if (Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager()) {
            mListener = std::make_unique<VXLPreferencesListener>(*this);
            midi->addlistener(mListener.get());
        }
    }
}

bool VXLPreferences::applyCaptureSettings(bool floored)
{
    Ky3PlayerVideoCaptureManager* capture = Ky3PlayerVideoCaptureManager::global();
    if (capture == nullptr)
        return false;
    for (int n = 0; n < captureDevices; ++n) {
        // The launch paths pass floored and hold the scale at 0.1 or more; ok passes false, so the
        // slider's value goes through unchanged.
        capture->setScale(n, floored ? std::max(mVideoCapturePrecision[n], 0.1f) : mVideoCapturePrecision[n]);
        capture->setRateQuality(n, mVideoCaptureFPSLevel[n]);
        capture->setCodecQuality(n, mVideoCaptureCodecAccuracy[n]);
    }
    return true;
}

void VXLPreferences::mainThreadPeriodical()
{
    // The flag is tested first, so a pass with nothing pending never asks for the manager, and a
    // success ends the retries.
    if (captureSettingsPending && applyCaptureSettings(true))
        captureSettingsPending = false;
}

// Refills both lists from the manager's sources. They are filled in step, so one row number serves
// for name and ID, and they end up empty when there is no manager. The table is reloaded last
// because its model reads these lists directly.
void VXLPreferences::rescanDevices()
{
    mMIDIDeviceNames.clear();
    mMIDIDeviceIDs.clear();
    if (Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager()) {
        for (const VexaloMidiEndpoint& source : midi->allSources()) {
            mMIDIDeviceNames.push_back(source.name);
            mMIDIDeviceIDs.push_back(source.uniqueID);
        }
    }
    reloadMidiTable();
}

void VXLPreferences::applicationWillTerminate()
{
    delete panelWindow.data();
    // The model belongs to the table inside the panel and has just been deleted with it. Clearing
    // the pointer lets reloadMidiTable skip a later rescan; panelWindow clears itself, being a
    // QPointer.
    midiModel = nullptr;
}

std::string VXLPreferences::floatToStringRound(float value)
{
    return Ky3PlayerTools::floatToStringRound(value, 2).value_or("0");
}
