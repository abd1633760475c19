/*
 * Shows the sound analysis as level meters and lets the user set its gains, its dampings and the
 * bands that make up three aggregates. The controls write to the analysis as soon as they are
 * used, while showWindow copies its settings into the controls without writing them back. A timer,
 * running from showWindow until the window closes, calls update to move the meters. Meters follow
 * the order of the bands, and each check box carries its aggregate and band in one tag. Without an
 * analysis the window still opens, with empty meters.
 */
#include "VXLSoundAnalysisConfigController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Ky3SoundAnalysis.h"

namespace {

// QSlider holds whole numbers, so a setting is shown as one of 1001 positions from 0 to the
// slider's own maximum; with a maximum of 60 one step is 0.06.
constexpr int sliderSteps = 1000;
// The boxes of the octave bands: meters 96 points high at the top, the
// three rows of check boxes below them.
constexpr int bandBoxWidth = 320;
constexpr int bandBoxHeight = 210;
constexpr int aggregateBoxWidth = 90;
constexpr int aggregateBoxHeight = 130;
constexpr int meterWidth = 16;
constexpr int meterHeight = 96;
constexpr int checkSize = 18;

const char* const bandNames[] = {"31 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz",
                                 "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz"};

// A frame given with its bottom edge at y, y upwards in a box of that
// height, as Qt's top-down geometry.
QRect frameInBox(int boxHeight, int x, int y, int width, int height)
{
    // In a box 210 high, a meter with its bottom edge at 88 and a height of 96 gets the top 210 -
    // 88 - 96 = 26.
    return QRect(x, boxHeight - y - height, width, height);
}

QGroupBox* box(QWidget* parent, const char* name, const QString& title, int width, int height)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    // Fixed, because the children are placed by coordinates and not by a layout.
    group->setFixedSize(width, height);
    return group;
}

}  // namespace

VXLLevelMeter::VXLLevelMeter(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(meterWidth, meterHeight);
    setEnabled(false);
}

void VXLLevelMeter::setValue(double value)
{
    // NaN would pass through clamp unchanged, so it is caught first; infinities read as 0 too.
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    if (clamped == level)
        return;
    level = clamped;
    QWidget::update();
}

void VXLLevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    // Grows from the bottom: 0.25 of 96 pixels fills 24 rows, starting at row 72.
    const int filled = static_cast<int>(std::lround(level * height()));
    painter.fillRect(QRect(0, height() - filled, width(), filled), QColor(60, 200, 80));
    painter.setPen(QColor(90, 90, 90));
    // A one pixel pen draws the right and bottom edges just outside the rectangle given, hence the
    // 1 taken off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

VXLSoundAnalysisConfigController::VXLSoundAnalysisConfigController(Ky3SoundAnalysis* soundAnalysis)
    : analysis(soundAnalysis)
{
    setObjectName("soundAnalysisConfigWindow");
    setWindowTitle("Sound Analysis Settings");
    setWindowFlag(Qt::Window);
    auto* layout = new QGridLayout(this);

    mLeftBox = box(this, "mLeftBox", "Left", bandBoxWidth, bandBoxHeight);
    mRightBox = box(this, "mRightBox", "Right", bandBoxWidth, bandBoxHeight);
    mLowBox = box(this, "mLowBox", "Low", aggregateBoxWidth, aggregateBoxHeight);
    mMidBox = box(this, "mMidBox", "Mid", aggregateBoxWidth, aggregateBoxHeight);
    mHighBox = box(this, "mHighBox", "High", aggregateBoxWidth, aggregateBoxHeight);
    layout->addWidget(mLeftBox, 0, 0, 1, 3);
    layout->addWidget(mRightBox, 0, 3, 1, 3);

    for (int i = 0; i < meterCount; ++i) {
        // 0 to 9 are the left bands, 10 to 19 the right ones, 20 to 22 Low, Mid and High; update
        // relies on getBands using the same order.
        QGroupBox* parent = i < 10 ? mLeftBox : i < 20 ? mRightBox : i == 20 ? mLowBox : i == 21 ? mMidBox : mHighBox;
        auto* meter = new VXLLevelMeter(parent);
        meter->setObjectName(QString("mLevel%1").arg(i));
        meter->setProperty("tag", i);
        const int x = i < 10 ? 62 + 26 * i : i < 20 ? 62 + 26 * i - 260 : 36;
        meter->setGeometry(frameInBox(parent->height(), x, parent->height() - 122, meterWidth, meterHeight));
        if (i < 20)
            meter->setToolTip(bandNames[i % 10]);
        mLevel[i] = meter;
    }
    for (int a = 0; a < aggregateCount; ++a) {
        for (int b = 0; b < bandCount; ++b) {
            QGroupBox* parent = b < 10 ? mLeftBox : mRightBox;
            auto* check = new QCheckBox(QString(), parent);
            // Aggregate and band in one number, taken apart again in bandChecked: band 13 of Mid
            // is 13 + 20 * 1 = 33. The factor 20 has to agree there and in showWindow.
            const int tag = b + 20 * a;
            check->setObjectName(QString("mButton%1").arg(tag));
            check->setProperty("tag", tag);
            const int x = b < 10 ? 44 + 26 * b : 44 + 26 * b - 260;
            check->setGeometry(frameInBox(parent->height(), x, parent->height() - 26 * a - 150, checkSize, checkSize));
            // clicked, not toggled: setChecked in showWindow must not write back to the analysis.
            connect(check, &QCheckBox::clicked, this, [this, check] { bandChecked(check); });
            mButton[tag] = check;
        }
    }

    mMainGain = makeSlider("mMainGain", 60.0);
    mMainDamping = makeSlider("mMainDamping", 10.0);
    mLowGain = makeSlider("mLowGain", 4.0);
    mLowDamping = makeSlider("mLowDamping", 20.0);
    mMidGain = makeSlider("mMidGain", 4.0);
    mMidDamping = makeSlider("mMidDamping", 20.0);
    mHighGain = makeSlider("mHighGain", 4.0);
    mHighDamping = makeSlider("mHighDamping", 20.0);
    auto* main = new QFormLayout();
    main->addRow("Gain:", mMainGain);
    main->addRow("Damping:", mMainDamping);
    layout->addLayout(main, 1, 0, 1, 3);
    const std::array<std::tuple<QGroupBox*, QSlider*, QSlider*>, 3> aggregates = {
        std::tuple{mLowBox, mLowGain, mLowDamping}, std::tuple{mMidBox, mMidGain, mMidDamping},
        std::tuple{mHighBox, mHighGain, mHighDamping}};
    int column = 0;
    for (const auto& [group, gain, damping] : aggregates) {
        auto* settings = new QFormLayout();
        settings->addRow(group);
        settings->addRow("Gain:", gain);
        settings->addRow("Damping:", damping);
        layout->addLayout(settings, 2, column, 1, 2);
        column += 2;
    }

    mTimer = new QTimer(this);
    mTimer->setObjectName("mTimer");
    connect(mTimer, &QTimer::timeout, this, [this] { update(); });
}

VXLSoundAnalysisConfigController::~VXLSoundAnalysisConfigController() = default;

QSlider* VXLSoundAnalysisConfigController::makeSlider(const char* name, double maximum)
{
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(name);
    slider->setRange(0, sliderSteps);
    slider->setProperty("scaleMaximum", maximum);
    connect(slider, &QSlider::valueChanged, this, [this, slider] { sliderMoved(slider); });
    return slider;
}

double VXLSoundAnalysisConfigController::sliderValue(const QSlider* slider) const
{
    // Position 250 with a maximum of 60 gives 250 * 60 / 1000 = 15.
    return slider->value() * slider->property("scaleMaximum").toDouble() / sliderSteps;
}

void VXLSoundAnalysisConfigController::setSliderValue(QSlider* slider, double value)
{
    const double maximum = slider->property("scaleMaximum").toDouble();
    const double position = std::isfinite(value) ? std::clamp(value / maximum, 0.0, 1.0) : 0.0;
    // Without it valueChanged would reach sliderMoved and write the rounded or clamped position
    // back over the value in the analysis.
    const QSignalBlocker quiet(slider);
    slider->setValue(static_cast<int>(std::lround(position * sliderSteps)));
}

void VXLSoundAnalysisConfigController::showWindow()
{
    // Refreshes 20 times a second; a repeated call leaves the rhythm of a running timer alone.
    if (!mTimer->isActive())
        mTimer->start(50);
    show();
    raise();
    activateWindow();
    if (analysis == nullptr)
        return;
    // Read at each showing; update refreshes only the meters, so settings changed elsewhere appear
    // the next time showWindow runs.
    setSliderValue(mMainGain, analysis->bandOffset.load());
    setSliderValue(mMainDamping, analysis->magnitudeWeight.load());
    const std::array<std::pair<QSlider*, QSlider*>, 3> aggregates = {
        std::pair{mLowGain, mLowDamping}, std::pair{mMidGain, mMidDamping}, std::pair{mHighGain, mHighDamping}};
    for (int a = 0; a < aggregateCount; ++a) {
        setSliderValue(aggregates[a].first, analysis->getAggregateGain(a));
        setSliderValue(aggregates[a].second, analysis->getAggregateDamping(a));
        for (int b = 0; b < bandCount; ++b)
            mButton[b + 20 * a]->setChecked(analysis->getAggregateSet(a, b));
    }
}

void VXLSoundAnalysisConfigController::sliderMoved(QSlider* sender)
{
    // Aggregates 0, 1 and 2 are Low, Mid and High, the order showWindow reads them in.
    if (analysis != nullptr) {
        const float value = static_cast<float>(sliderValue(sender));
        if (sender == mMainGain)
            analysis->bandOffset = value;
        else if (sender == mMainDamping)
            analysis->magnitudeWeight = value;
        else if (sender == mLowGain || sender == mMidGain || sender == mHighGain)
            analysis->setAggregateGain(sender == mLowGain ? 0 : sender == mMidGain ? 1 : 2, value);
        else if (sender == mLowDamping || sender == mMidDamping || sender == mHighDamping)
            analysis->setAggregateDamping(sender == mLowDamping ? 0 : sender == mMidDamping ? 1 : 2, value);
    }
    update();
}

void VXLSoundAnalysisConfigController::bandChecked(QCheckBox* sender)
{
    // Tag 45 gives aggregate 2, High, and band 5, the left 1 kHz.
    const int tag = sender->property("tag").toInt();
    if (analysis != nullptr)
        analysis->setAggregateSet(tag / 20, tag % 20, sender->isChecked());
}

void VXLSoundAnalysisConfigController::update()
{
    const std::vector<float> bands = analysis != nullptr ? analysis->getBands() : std::vector<float>();
    // Index 22 is the High meter, so a shorter result, or none without an analysis, sets the
    // meters to 0 rather than reading past its end.
    for (int i = 0; i < meterCount; ++i)
        mLevel[i]->setValue(bands.size() > 22 ? bands[static_cast<std::size_t>(i)] : 0.0);
}

void VXLSoundAnalysisConfigController::closeEvent(QCloseEvent* event)
{
    // No polling while the window is closed; showWindow starts it again.
    mTimer->stop();
    QWidget::closeEvent(event);
}
