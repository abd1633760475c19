// The capture settings dialog of one live video channel: the devices of the
// capture backend, the inputs of the chosen device and the capture size
// ("Device default" or one of the common sizes), with OK and Cancel. It is
// what Ky3PlayerVideoCaptureManager::showSysSetup runs; install() hands it
// to the manager. Main thread only.
#pragma once

#include <QDialog>

#include <vector>

#include "Ky3VideoCaptureBackend.h"

class QComboBox;

class Ky3PlayerVideoCaptureDialog : public QDialog {
public:
    // Preselects current when its device is listed, else the first device.
    Ky3PlayerVideoCaptureDialog(int channelNumber, std::vector<Ky3VideoCaptureDevice> devices,
                                const Ky3VideoCaptureSettings* current);

    // The settings the controls show (the device name left empty).
    Ky3VideoCaptureSettings chosenSettings() const;

    // The sizes offered besides the device's own, as width and height.
    static const std::vector<std::pair<int, int>>& commonSizes();

    // Makes the manager run this dialog modally.
    static void install();

private:
    void fillInputs(int input);

    std::vector<Ky3VideoCaptureDevice> devices;
    QComboBox* deviceBox = nullptr;
    QComboBox* inputBox = nullptr;
    QComboBox* sizeBox = nullptr;
};
