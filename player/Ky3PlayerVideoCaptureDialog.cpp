/*
 * Lets the user pick a capture device, one of its inputs and a size, and turns the choice into
 * settings. The constructor fills the three boxes and preselects the current settings where it
 * finds them; from then on a change of device refills the inputs through fillInputs.
 * chosenSettings maps the box positions back to the device list and commonSizes, so the boxes must
 * keep the order of those lists. install gives the manager a function that runs the dialog modally
 * and hands settings back only when it was accepted.
 */
#include "Ky3PlayerVideoCaptureDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Ky3PlayerVideoCaptureManager.h"

Ky3PlayerVideoCaptureDialog::Ky3PlayerVideoCaptureDialog(int channelNumber, std::vector<Ky3VideoCaptureDevice> list,
                                                         const Ky3VideoCaptureSettings* current)
    : devices(std::move(list))
{
    // Channels count from 0 in the program and from 1 in the title: channel 0 is "Video Capture
    // 1".
    setWindowTitle(QStringLiteral("Video Capture %1").arg(channelNumber + 1));
    setModal(true);
    deviceBox = new QComboBox(this);
    deviceBox->setObjectName(QStringLiteral("device"));
    inputBox = new QComboBox(this);
    inputBox->setObjectName(QStringLiteral("input"));
    sizeBox = new QComboBox(this);
    sizeBox->setObjectName(QStringLiteral("size"));
    for (const Ky3VideoCaptureDevice& device : devices)
        deviceBox->addItem(QString::fromStdString(device.name));
    sizeBox->addItem(QStringLiteral("Device default"));
    for (const auto& [width, height] : commonSizes())
        sizeBox->addItem(QStringLiteral("%1 x %2").arg(width).arg(height));

    // Row 0 of each box is the fallback. The input is taken over only together with its device, as
    // an input number means nothing on another one; the size is matched on its own.
    int device = 0;
    int input = 0;
    int size = 0;
    if (current != nullptr) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].path == current->devicePath) {
                device = static_cast<int>(i);
                input = current->input;
            }
        // Row 0 is "Device default", so a listed size sits one row below its place in commonSizes:
        // 1280 x 720 has index 4 and row 5. A size not in the list leaves row 0 selected.
        for (std::size_t i = 0; i < commonSizes().size(); ++i)
            if (commonSizes()[i] == std::make_pair(current->width, current->height))
                size = static_cast<int>(i) + 1;
    }
    deviceBox->setCurrentIndex(devices.empty() ? -1 : device);
    fillInputs(input);
    sizeBox->setCurrentIndex(size);
    // Connected after the preselection, so that setting the device above does not run fillInputs.
    // A device picked later starts at its first input.
    connect(deviceBox, &QComboBox::currentIndexChanged, this, [this](int) { fillInputs(0); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Device:"), deviceBox);
    form->addRow(QStringLiteral("Input:"), inputBox);
    form->addRow(QStringLiteral("Size:"), sizeBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // With no device there is nothing to accept, and only Cancel can close the dialog with a
    // button.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!devices.empty());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

const std::vector<std::pair<int, int>>& Ky3PlayerVideoCaptureDialog::commonSizes()
{
    static const std::vector<std::pair<int, int>> sizes = {
        {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
    return sizes;
}

// Rebuilds the input list for the device now selected. Without a device the list stays empty, and
// an input outside the new list falls back to the first.
void Ky3PlayerVideoCaptureDialog::fillInputs(int input)
{
    inputBox->clear();
    const int device = deviceBox->currentIndex();
    if (device < 0 || device >= static_cast<int>(devices.size()))
        return;
    for (const std::string& name : devices[static_cast<std::size_t>(device)].inputs)
        inputBox->addItem(QString::fromStdString(name));
    inputBox->setCurrentIndex(input >= 0 && input < inputBox->count() ? input : 0);
}

Ky3VideoCaptureSettings Ky3PlayerVideoCaptureDialog::chosenSettings() const
{
    Ky3VideoCaptureSettings settings;
    const int device = deviceBox->currentIndex();
    if (device >= 0 && device < static_cast<int>(devices.size()))
        settings.devicePath = devices[static_cast<std::size_t>(device)].path;
    // An empty input box has the current index -1, which becomes input 0.
    settings.input = std::max(inputBox->currentIndex(), 0);
    const int size = sizeBox->currentIndex();
    // Row 0 leaves width and height as a new settings object has them; row 5 reads index 4, 1280
    // by 720.
    if (size >= 1 && size <= static_cast<int>(commonSizes().size())) {
        settings.width = commonSizes()[static_cast<std::size_t>(size - 1)].first;
        settings.height = commonSizes()[static_cast<std::size_t>(size - 1)].second;
    }
    return settings;
}

void Ky3PlayerVideoCaptureDialog::install()
{
    Ky3PlayerVideoCaptureManager::setSettingsDialog(
        [](int channelNumber, const std::vector<Ky3VideoCaptureDevice>& devices,
           const Ky3VideoCaptureSettings* current, Ky3VideoCaptureSettings& chosen) {
            // exec returns only once the dialog is closed, so the dialog can live on the stack and
            // its boxes can still be read afterwards. On Cancel, chosen is left as the caller
            // passed it.
            Ky3PlayerVideoCaptureDialog dialog(channelNumber, devices, current);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            chosen = dialog.chosenSettings();
            return true;
        });
}
