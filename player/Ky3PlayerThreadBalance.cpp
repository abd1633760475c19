/*
 * Shows the thread rate globals in line edits and writes the user's edits back to them. Showing
 * the window makes it mainBalance, fills the edited fields and starts the timers; from then on
 * each updateFPS pass adds to a running mean, and refreshStatistics writes the read-only fields
 * once more than a second has gone by. install connects this to the service table, and the entries
 * for changes and passes reach the window only through mainBalance, which is null until a window
 * is shown and again after that window is destroyed. The window itself is owned by programWindow,
 * made on first use and dropped by the cleanup entry.
 */
#include "Ky3PlayerThreadBalance.h"

#include <QFormLayout>
#include <QLineEdit>

#include <cmath>
#include <memory>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"

// Not an owner: showBalance sets it and the destructor clears it, so the static entry points test
// it for null before use.
Ky3PlayerThreadBalance* Ky3PlayerThreadBalance::mainBalance = nullptr;

namespace {

// Owns the window that showWindow makes; the cleanup entry resets it.
std::unique_ptr<Ky3PlayerThreadBalance> programWindow;

// Ten significant digits without trailing zeros: 60.0 shows as "60" and 0.5 as "0.5".
QString number(double value)
{
    // QString::number writes in the "C" locale whatever the desktop's.
    return QString::number(value, 'g', 10);
}

// Both values lose their fraction, they are not rounded: 59.9 and 30.2 show as "59 / 30".
QString pair(double first, double second)
{
    return QString::asprintf("%d / %d", static_cast<int>(first), static_cast<int>(second));
}

// The value of a field, read in the "C" locale; false when it holds no
// number.
bool readField(const QLineEdit* field, double& value)
{
    bool ok = false;
    const double read = field->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

}  // namespace

Ky3PlayerThreadBalance::Ky3PlayerThreadBalance()
    : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle("Thread Balance");
    auto* form = new QFormLayout(this);
    // Adds one labelled row, so the order of the calls below is the order of the rows. Only edited
    // fields are connected, and textEdited reports the user's typing, not setText.
    auto field = [this, form](const char* label, bool edited) {
        auto* line = new QLineEdit(this);
        line->setReadOnly(!edited);
        form->addRow(label, line);
        if (edited)
            QObject::connect(line, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        return line;
    };
    mainFPS = field("Main rate", true);
    mainPriority = field("Main priority", true);
    mainCurFPS = field("Main passes", false);
    renderFPS = field("Render rate", true);
    renderPriority = field("Render priority", true);
    renderCurFPS = field("Render fps", false);
    directEventsFPS = field("Input rate", true);
    directEventsPriority = field("Input priority", true);
    directEventCurFPS = field("Input passes", false);
    quicktimeFPS = field("Movie rate", true);
    quicktimePriority = field("Movie priority", true);
    quicktimeCurFPS = field("Movie passes", false);
    mediasCached = field("Media locked/cached", false);
    quicktimeCumulatedFPS = field("Movie frames/s", false);
    renderCumulated = field("Renders", false);
    playerLoopCumulated = field("Player loops", false);
    pythonHZ = field("Script steps", false);
    pixelFilterTime = field("Filter ms/frame", false);
    pixelFilterTime->setToolTip("The CPU filters of the layers, wherever they run: the mean and the longest "
                                "milliseconds a frame's layer images spent in them over the last second "
                                "(GPU filters are not counted)");
}

// After this, a pass or a queued balanceChanged finds no window instead of a destroyed one.
Ky3PlayerThreadBalance::~Ky3PlayerThreadBalance()
{
    if (mainBalance == this)
        mainBalance = nullptr;
}

void Ky3PlayerThreadBalance::showBalance()
{
    mainBalance = this;
    show();
    raise();
    activateWindow();
    updateUI();
    // The timers start only on the first showing; showing the window again does not cut short the
    // measuring period under way.
    if (!started) {
        started = true;
        mainTimer.start();
        updateTimer.start();
    }
}

void Ky3PlayerThreadBalance::updateUI()
{
    // While set, controlTextDidChange returns at once, so a half-filled form is never read back
    // into the globals.
    filling = true;
    mainFPS->setText(number(ky3ThreadValue(Ky3_MAIN_THREAD_WAIT_TIME)));
    mainPriority->setText(number(ky3ThreadValue(Ky3_MAIN_THREAD_PRIORITY)));
    renderFPS->setText(number(ky3ThreadValue(Ky3_RENDER_THREAD_WAIT_TIME)));
    renderPriority->setText(number(ky3ThreadValue(Ky3_RENDER_THREAD_PRIORITY)));
    directEventsFPS->setText(number(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME)));
    directEventsPriority->setText(number(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_PRIORITY)));
    quicktimeFPS->setText(number(ky3ThreadValue(Ky3_QUICKTIME_THREAD_WAIT_TIME)));
    quicktimePriority->setText(number(ky3ThreadValue(Ky3_QUICKTIME_THREAD_PRIORITY)));
    filling = false;
}

// Runs on each keystroke and reads the eight fields again, not just the one that changed. Typing
// 60 into an empty field therefore hands over 6 first and then 60, while a field emptied on the
// way keeps its last value in force.
void Ky3PlayerThreadBalance::controlTextDidChange()
{
    if (filling)
        return;
    const struct {
        QLineEdit* field;
        std::atomic<double>* global;
    } edited[] = {
        {mainPriority, &Ky3_MAIN_THREAD_PRIORITY},
        {renderPriority, &Ky3_RENDER_THREAD_PRIORITY},
        {directEventsPriority, &Ky3_DIRECTEVENTS_THREAD_PRIORITY},
        {quicktimePriority, &Ky3_QUICKTIME_THREAD_PRIORITY},
        {mainFPS, &Ky3_MAIN_THREAD_WAIT_TIME},
        {renderFPS, &Ky3_RENDER_THREAD_WAIT_TIME},
        {directEventsFPS, &Ky3_DIRECTEVENTS_THREAD_WAIT_TIME},
        {quicktimeFPS, &Ky3_QUICKTIME_THREAD_WAIT_TIME},
    };
    for (const auto& entry : edited) {
        double value = 0.0;
        if (readField(entry.field, value))
            ky3SetThreadValue(*entry.global, value);
    }
}

void Ky3PlayerThreadBalance::updateFPS()
{
    if (!started)
        return;
    // Time since the previous pass, in milliseconds; the timer restarts below so that the next
    // pass measures only its own interval.
    mainElapsedTotal += mainTimer.get_time();
    mainElapsedCount += 1.0;
    mainTimer.start();
    const double sinceRefresh = updateTimer.get_time();
    if (sinceRefresh <= 1000.0)
        return;
    // Restarted before the refresh, which gets the measured interval and not a nominal 1000 ms, as
    // its per-second figure depends on the real length.
    updateTimer.start();
    refreshStatistics(sinceRefresh);
}

void Ky3PlayerThreadBalance::refreshStatistics(double elapsedMs)
{
    // The rate comes from the mean interval between passes: 120 passes adding up to 1008 ms give a
    // mean of 8.4 ms, and 1000 / 8.4 cut to a whole number shows 119. No passes, or a mean of
    // zero, shows 0 instead of dividing by it.
    const double meanPass = mainElapsedCount > 0.0 ? mainElapsedTotal / mainElapsedCount : 0.0;
    mainCurFPS->setText(meanPass > 0.0 ? number(std::trunc(1000.0 / meanPass)) : number(0.0));
    mainElapsedTotal = 0.0;
    mainElapsedCount = 0.0;
    renderCurFPS->setText(
        pair(ky3ThreadValue(Ky3_RENDER_THREAD_STATS_FPS), ky3ThreadValue(Ky3_RENDER_THREAD_STATS_LOWER_FPS)));
    quicktimeCurFPS->setText(
        pair(ky3ThreadValue(Ky3_QUICKTIME_THREAD_STATS_FPS), ky3ThreadValue(Ky3_QUICKTIME_THREAD_STATS_LOWER_FPS)));
    pythonHZ->setText(pair(ky3ThreadValue(Ky3_PYTHON_STATS_FPS), ky3ThreadValue(Ky3_PYTHON_STATS_LOWER_FPS)));
    pixelFilterTime->setText(QString::asprintf("%.1f / %.1f", ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS),
                                               ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS)));
    directEventCurFPS->setText(number(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_STATS_FPS)));
    mediasCached->setText(QString::asprintf("%d/%d", static_cast<int>(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_LOCKED)),
                                            static_cast<int>(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED))));
    // exchange reads and clears in one step, so frames counted by another thread meanwhile go into
    // the next period and are not lost. 45 frames over 1500 ms show as 30 a second.
    const double frames = Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.exchange(0.0, std::memory_order_relaxed);
    quicktimeCumulatedFPS->setText(number(elapsedMs > 0.0 ? std::trunc(frames * 1000.0 / elapsedMs) : 0.0));
    // Unlike the movie frames, this count and the next are not scaled to a second: they are the
    // totals since the last refresh.
    renderCumulated->setText(number(Ky3STATS_CUMULATE_RENDER.exchange(0.0, std::memory_order_relaxed)));
    playerLoopCumulated->setText(number(Ky3STATS_CUMULATE_PLAYER_LOOPS.exchange(0.0, std::memory_order_relaxed)));
}

void Ky3PlayerThreadBalance::balanceChanged()
{
    if (mainBalance != nullptr)
        mainBalance->updateUI();
}

void Ky3PlayerThreadBalance::showWindow()
{
    if (!programWindow)
        programWindow = std::make_unique<Ky3PlayerThreadBalance>();
    programWindow->showBalance();
}

void Ky3PlayerThreadBalance::install()
{
    Ky3PlayerServiceHooks& hooks = Ky3PlayerServiceHooks::shared();
    // Scripts change rates on the render thread; the window is the main
    // thread's.
    hooks.threadBalanceChanged = [] { Ky3PlayerHost::get()->performOnMainThread([] { balanceChanged(); }); };
    // Called on each pass of the main periodical, so it must stay cheap: a null test until a
    // window is shown, and a few additions on most passes after that.
    hooks.threadBalanceUpdate = [] {
        if (mainBalance != nullptr)
            mainBalance->updateFPS();
    };
    // Destroying the window also clears mainBalance, so the other two entries may still be called
    // afterwards and then do nothing.
    hooks.threadBalanceCleanup = [] { programWindow.reset(); };
}
