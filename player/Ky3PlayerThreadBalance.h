// The thread balance window: a small diagnostic form that shows and edits
// the rates and priorities of the main, render, direct-input and movie
// threads (Ky3PlayerThreadRates.h), and shows what the threads and the media
// cache count, the pixel-filter thread's time per frame last. Numbers are shown and read in the "C" locale. Main thread.
//
// Its statistics are refreshed from the main periodical (the service
// table's threadBalanceUpdate) about once a second; a script's change of a
// rate or priority (Ky3PlayerTools::threadBalanceChanged) refreshes the
// edited fields once the window was shown.
#pragma once

#include <QWidget>

#include "PexaTimeCounter.h"

class QLineEdit;

class Ky3PlayerThreadBalance : public QWidget {
public:
    Ky3PlayerThreadBalance();
    ~Ky3PlayerThreadBalance() override;

    // Remembers this window as mainBalance, brings it to the front, makes it
    // active and fills the edited fields; the first time, starts the refresh
    // timers.
    void showBalance();
    // Sets the eight edited fields from their globals.
    void updateUI();
    // Reads the eight edited fields back into their globals, priorities
    // first; a field that holds no number leaves its global as it is.
    void controlTextDidChange();
    // One pass of the main periodical: counts it, and after more than 1000 ms
    // since the last refresh, refreshes the statistics.
    void updateFPS();
    // Sets the statistics fields, elapsedMs being the time since the last
    // refresh, and clears the three counters.
    void refreshStatistics(double elapsedMs);

    // The window last shown, or none.
    static Ky3PlayerThreadBalance* mainBalance;
    // updateUI of mainBalance, when there is one.
    static void balanceChanged();
    // The window of the program (made on first use) shown.
    static void showWindow();
    // Fills the service table's thread balance entries (the program does it
    // before launch).
    static void install();

    // The fields, in the window's order.
    QLineEdit* mainFPS = nullptr;
    QLineEdit* mainPriority = nullptr;
    QLineEdit* mainCurFPS = nullptr;
    QLineEdit* renderFPS = nullptr;
    QLineEdit* renderPriority = nullptr;
    QLineEdit* renderCurFPS = nullptr;
    QLineEdit* directEventsFPS = nullptr;
    QLineEdit* directEventsPriority = nullptr;
    QLineEdit* directEventCurFPS = nullptr;
    QLineEdit* quicktimeFPS = nullptr;
    QLineEdit* quicktimePriority = nullptr;
    QLineEdit* quicktimeCurFPS = nullptr;
    QLineEdit* mediasCached = nullptr;
    QLineEdit* quicktimeCumulatedFPS = nullptr;
    QLineEdit* renderCumulated = nullptr;
    QLineEdit* playerLoopCumulated = nullptr;
    QLineEdit* pythonHZ = nullptr;
    QLineEdit* pixelFilterTime = nullptr;

private:
    bool started = false;
    bool filling = false;  // updateUI writes the fields
    PexaTimer mainTimer;    // since the previous pass
    PexaTimer updateTimer;  // since the last refresh
    double mainElapsedTotal = 0.0;
    double mainElapsedCount = 0.0;
};
