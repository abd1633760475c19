// The sound-analysis settings window "SoundAnalysisConfig": the 23 values
// of the octave analysis of the audio input as level meters (the 10 octave
// bands of each channel, then the low, mid and high aggregates), the main
// gain and damping, the gain and damping of each aggregate, and 3 rows of
// 20 check boxes choosing the bands each aggregate takes in.
//
// Meters and check boxes carry their tag as the property "tag": a meter's
// is the value's index, a check box's band + 20 x aggregate. The meters
// follow the analysis every 0.05 s while the window is open.
//
// Main thread only. The aggregate settings go through the analysis's
// setters, under its lock; the main gain and damping are atomics of the
// analysis.
#pragma once

#include <QWidget>

#include <array>
#include <vector>

class QCheckBox;
class QGroupBox;
class QSlider;
class QTimer;
class Ky3SoundAnalysis;

// A level meter: a vertical bar from 0 to 1, painted.
class VXLLevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit VXLLevelMeter(QWidget* parent);
    void setValue(double value);
    double value() const { return level; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level = 0;
};

class VXLSoundAnalysisConfigController : public QWidget {
    Q_OBJECT
public:
    static constexpr int meterCount = 23;
    static constexpr int bandCount = 20;
    static constexpr int aggregateCount = 3;

    // analysis may be null: the meters then stay at 0 and nothing is edited.
    explicit VXLSoundAnalysisConfigController(Ky3SoundAnalysis* analysis);
    ~VXLSoundAnalysisConfigController() override;

    // Starts the meters' timer when none runs, shows the window and sets
    // every control from the analysis.
    void showWindow();
    void sliderMoved(QSlider* sender);
    void bandChecked(QCheckBox* sender);
    // The meters from the analysis.
    void update();

    // The value a slider shows, in the analysis's units.
    double sliderValue(const QSlider* slider) const;
    void setSliderValue(QSlider* slider, double value);

    QSlider* mMainGain = nullptr;
    QSlider* mMainDamping = nullptr;
    QSlider* mLowGain = nullptr;
    QSlider* mLowDamping = nullptr;
    QSlider* mMidGain = nullptr;
    QSlider* mMidDamping = nullptr;
    QSlider* mHighGain = nullptr;
    QSlider* mHighDamping = nullptr;
    QGroupBox* mLeftBox = nullptr;
    QGroupBox* mRightBox = nullptr;
    QGroupBox* mLowBox = nullptr;
    QGroupBox* mMidBox = nullptr;
    QGroupBox* mHighBox = nullptr;
    std::array<VXLLevelMeter*, meterCount> mLevel{};
    std::array<QCheckBox*, bandCount * aggregateCount> mButton{};
    QTimer* mTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QSlider* makeSlider(const char* name, double maximum);

    Ky3SoundAnalysis* analysis;
};
