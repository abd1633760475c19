// The capture settings dialog answered by the test: a device, input and size
// chosen in its controls reach the channel and the user defaults; Cancel
// changes nothing; the stored choice is preselected the next time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureDialog.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "PlayerTestEnvironment.h"
#include "VideoCaptureTestSupport.h"

using namespace vctest;

namespace {

// Registered from a namespace-scope initialiser so that the environment is known before the tests
// start; googletest takes ownership of the pointer, so nothing here may delete it.
const ::testing::Environment* const widgetsEnvironment = ::testing::AddGlobalTestEnvironment(
    new PlayerTestEnvironment([] {
        PlayerTestSetup setup;
        setup.name = "vexalo_test_player_capture";
        setup.widgets = true;
        return setup;
    }()));

QComboBox* box(QDialog* dialog, const char* name)
{
    return dialog->findChild<QComboBox*>(QString::fromLatin1(name));
}

// Answers the next modal dialog with answer (after the test looked at it).
void answerDialog(std::function<void(QDialog*)> answer)
{
    // The dialog does not exist yet when this is called, so a repeating timer looks for it from
    // the event loop that runs while the dialog is up. Call this before the dialog is shown.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Stopped before answering, so one call answers one dialog even if the answer runs events
        // itself; deleteLater, because the timer is still emitting its signal here.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

}  // namespace

TEST(Ky3PlayerVideoCaptureDialog, TheChosenDeviceInputAndSizeAreStored)
{
    ScopedDefaults defaults;
    auto state = std::make_shared<FakeBackend::State>();
    // Three inputs in all: Cam A 0, Cam B 0, Cam B 1. Channel 2, counted from 0, therefore starts
    // on Cam B input 1, and its title counts from 1.
    state->list = {fakeDevice(0, "Cam A"), fakeDevice(1, "Cam B", 2)};
    Ky3PlayerVideoCaptureManager manager(std::make_unique<FakeBackend>(state));
    Ky3PlayerVideoCaptureDialog::install();

    answerDialog([](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Video Capture 3");
        EXPECT_EQ(box(dialog, "device")->currentIndex(), 1) << "the automatic binding, Cam B input 1";
        EXPECT_EQ(box(dialog, "input")->currentIndex(), 1);
        box(dialog, "device")->setCurrentIndex(0);
        EXPECT_EQ(box(dialog, "input")->count(), 1) << "the inputs follow the device";
        box(dialog, "device")->setCurrentIndex(1);
        EXPECT_EQ(box(dialog, "input")->count(), 2);
        box(dialog, "size")->setCurrentIndex(box(dialog, "size")->findText("640 x 480"));
        dialog->reject();
    });
    manager.showSysSetup(2);
    EXPECT_EQ(VexaloUserDefaults::standardUserDefaults().objectForKey("VXL_VIDEOCAPTURE_SYSDATA2"), nullptr)
        << "cancelled";

    answerDialog([](QDialog* dialog) {
        box(dialog, "device")->setCurrentIndex(1);
        // Set after the device, since choosing a device refills the inputs. Input 0 differs from
        // the automatic 1, so finding 0 preselected later proves that the stored choice was used.
        box(dialog, "input")->setCurrentIndex(0);
        // A missing size would give index -1 and clear the selection, which the comparison with
        // 640 and 480 below would catch.
        box(dialog, "size")->setCurrentIndex(box(dialog, "size")->findText("640 x 480"));
        dialog->accept();
    });
    manager.showSysSetup(2);
    Ky3PlayerVideoCapture* channel = manager.getVideoCapture(2);
    ASSERT_TRUE(channel->getSettings().has_value());
    EXPECT_EQ(*channel->getSettings(), (Ky3VideoCaptureSettings{"/dev/fake1", "Cam B", 0, 640, 480}));
    EXPECT_EQ(channel->getDeviceName(), "Cam B");
    EXPECT_NE(VexaloUserDefaults::standardUserDefaults().objectForKey("VXL_VIDEOCAPTURE_SYSDATA2"), nullptr);

    // Shown again, the stored choice is preselected.
    answerDialog([](QDialog* dialog) {
        EXPECT_EQ(box(dialog, "device")->currentIndex(), 1);
        EXPECT_EQ(box(dialog, "input")->currentIndex(), 0);
        EXPECT_EQ(box(dialog, "size")->currentText(), "640 x 480");
        dialog->reject();
    });
    manager.showSysSetup(2);
    EXPECT_EQ(channel->getSettings()->input, 0);
    // The dialog function is static and would outlive this test's manager.
    Ky3PlayerVideoCaptureManager::setSettingsDialog(nullptr);
}
