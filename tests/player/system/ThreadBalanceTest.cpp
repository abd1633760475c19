// The thread balance window: the edited globals read back on every edit, the
// statistics with their counters cleared, and script changes shown once the
// window was shown.
#include "SystemTestSupport.h"

#include <QLineEdit>

#include <clocale>
#include <vector>

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadBalance.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"

using namespace systemtest;

namespace {

// The thread settings are globals of the whole process, so each test saves them first and puts
// them back afterwards. The service hooks are likewise installed before each test and cleared
// after it.
class ThreadBalanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::atomic<double>* global : globals)
            saved.push_back(global->load());
        Ky3PlayerThreadBalance::install();
    }
    void TearDown() override
    {
        for (size_t i = 0; i < globals.size(); ++i)
            globals[i]->store(saved[i]);
        Ky3PlayerServiceHooks::clear();
    }
    // The order ties the two lists together: saved[i] is the value that belongs to globals[i].
    const std::vector<std::atomic<double>*> globals = {
        &Ky3_MAIN_THREAD_WAIT_TIME,         &Ky3_MAIN_THREAD_PRIORITY,        &Ky3_RENDER_THREAD_WAIT_TIME,
        &Ky3_RENDER_THREAD_PRIORITY,        &Ky3_DIRECTEVENTS_THREAD_WAIT_TIME, &Ky3_DIRECTEVENTS_THREAD_PRIORITY,
        &Ky3_QUICKTIME_THREAD_WAIT_TIME,    &Ky3_QUICKTIME_THREAD_PRIORITY};
    std::vector<double> saved;
};

TEST_F(ThreadBalanceTest, EveryEditReadsTheEightFieldsBack)
{
    Ky3PlayerThreadBalance window;
    window.showBalance();
    EXPECT_EQ(window.renderFPS->text(), "100");
    // 0.6 in single precision widens to 0.60000002384 as a double, which ten significant digits
    // show as 0.6000000238.
    EXPECT_EQ(window.renderPriority->text(), "0.6000000238") << "the single-precision 0.6";

    // Typing 60 into the render rate: at once, and every other global takes
    // the number shown in its field.
    window.mainPriority->setText("0.25");  // shown, not yet read
    // QLineEdit reports textEdited for insert but not for setText. The 0.25 therefore waits in its
    // field until the insert below, and the cleared field makes that insert give exactly 60.
    window.renderFPS->setText("");
    window.renderFPS->setFocus();
    window.renderFPS->insert("60");  // a user's edit
    EXPECT_EQ(ky3ThreadValue(Ky3_RENDER_THREAD_WAIT_TIME), 60.0);
    EXPECT_EQ(ky3ThreadValue(Ky3_MAIN_THREAD_PRIORITY), 0.25);
    EXPECT_EQ(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME), 60.0);
    EXPECT_EQ(ky3ThreadValue(Ky3_QUICKTIME_THREAD_WAIT_TIME), 0.0);

    // Numbers are read in the "C" locale whatever the desktop's; a field
    // without a number leaves its global alone.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by a later call, so the name is copied
    // before the locale changes.
    std::string kept = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Read by German rules, this field would give 0.5 and the next one would stop at 30. Both are
    // set without an edit, so it is the insert into mainFPS that has them read.
    window.quicktimePriority->setText("0,5");
    window.directEventsFPS->setText("30.5");
    window.mainFPS->insert("x");
    std::setlocale(LC_NUMERIC, kept.c_str());
    EXPECT_EQ(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME), 30.5);
    EXPECT_EQ(ky3ThreadValue(Ky3_QUICKTIME_THREAD_PRIORITY), 0.0);
    EXPECT_EQ(ky3ThreadValue(Ky3_MAIN_THREAD_WAIT_TIME), 100.0);
}

TEST_F(ThreadBalanceTest, ScriptChangesShowOnceTheWindowWasShown)
{
    Ky3PlayerThreadBalance window;
    ky3SetThreadValue(Ky3_RENDER_THREAD_WAIT_TIME, 75.0);
    Ky3PlayerTools::threadBalanceChanged();
    // Any change posted to the main thread would be applied here, so the empty field below is not
    // just a change still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.renderFPS->text(), "") << "never shown: nothing changes";

    window.showBalance();
    // This is set after showBalance has filled the fields, so 30 can appear only through the
    // notification.
    ky3SetThreadValue(Ky3_RENDER_THREAD_WAIT_TIME, 30.0);
    // From the render thread: the window is changed on the main thread.
    onOtherThread([] {
        Ky3PlayerTools::threadBalanceChanged();
        return 0;
    });
    EXPECT_TRUE(serveUntil([&] { return window.renderFPS->text() == "30"; }));
}

TEST_F(ThreadBalanceTest, StatisticsAndTheirCounters)
{
    Ky3PlayerThreadBalance window;
    window.showBalance();
    ky3SetThreadValue(Ky3_RENDER_THREAD_STATS_FPS, 59.7);
    ky3SetThreadValue(Ky3_RENDER_THREAD_STATS_LOWER_FPS, 41.2);
    ky3SetThreadValue(Ky3_QUICKTIME_THREAD_STATS_FPS, 100);
    ky3SetThreadValue(Ky3_QUICKTIME_THREAD_STATS_LOWER_FPS, 20);
    ky3SetThreadValue(Ky3_PYTHON_STATS_FPS, 60);
    ky3SetThreadValue(Ky3_PYTHON_STATS_LOWER_FPS, 59);
    ky3SetThreadValue(Ky3_DIRECTEVENTS_THREAD_STATS_FPS, 30);
    ky3SetThreadValue(Ky3STATS_TOTAL_MEDIA_LOCKED, 3);
    ky3SetThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED, 7);
    ky3SetThreadValue(Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE, 25);
    ky3SetThreadValue(Ky3STATS_CUMULATE_RENDER, 12);
    ky3SetThreadValue(Ky3STATS_CUMULATE_PLAYER_LOOPS, 99);
    ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS, 2.46);
    ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS, 7.0);
    window.refreshStatistics(1250.0);
    // The rates are cut to whole numbers, not rounded: 59.7 shows as 59.
    EXPECT_EQ(window.renderCurFPS->text(), "59 / 41");
    EXPECT_EQ(window.quicktimeCurFPS->text(), "100 / 20");
    EXPECT_EQ(window.pythonHZ->text(), "60 / 59");
    EXPECT_EQ(window.directEventCurFPS->text(), "30");
    EXPECT_EQ(window.mediasCached->text(), "3/7");
    // The count is scaled to one second by the elapsed time passed in: 25 * 1000 / 1250 = 20. The
    // render and loop counts below are shown as they stand.
    EXPECT_EQ(window.quicktimeCumulatedFPS->text(), "20") << "25 frames over 1250 ms";
    EXPECT_EQ(window.renderCumulated->text(), "12");
    EXPECT_EQ(window.playerLoopCumulated->text(), "99");
    EXPECT_EQ(window.pixelFilterTime->text(), "2.5 / 7.0") << "the CPU filters' mean and longest";
    // The refresh sets these three counters back to 0, so the next one counts only what happened
    // since.
    for (std::atomic<double>* counter :
         {&Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE, &Ky3STATS_CUMULATE_RENDER, &Ky3STATS_CUMULATE_PLAYER_LOOPS})
        EXPECT_EQ(counter->load(), 0.0);
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED), 7.0) << "the media counts stay";

    // The main periodical's passes refresh only after more than a second.
    ky3SetThreadValue(Ky3STATS_CUMULATE_RENDER, 5);
    // A pass that comes too early leaves both the field and the counter alone, so the 5 counted so
    // far is kept for the next refresh.
    window.updateFPS();
    EXPECT_EQ(window.renderCumulated->text(), "12") << "not yet a second";
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_CUMULATE_RENDER), 5.0);
    // The fixture does not restore the statistics, so the test clears this counter itself.
    ky3SetThreadValue(Ky3STATS_CUMULATE_RENDER, 0);
}

}  // namespace
