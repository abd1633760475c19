// The script output window: the kept text bounded on a code-point boundary,
// a hidden window catching up when shown, clearing, and texts added from
// another thread while the main thread's passes run.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <string>
#include <thread>

#include "VXLScriptOutputController.h"
#include "WaitFor.h"

namespace {

class ScriptOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = std::make_unique<VXLScriptOutputController>();
        output->stopProcess();  // the tests run the passes themselves
    }
    QString shown() const { return output->textView()->toPlainText(); }
    std::unique_ptr<VXLScriptOutputController> output;
};

TEST_F(ScriptOutput, TheLastUnitsAreKeptAndAHiddenWindowCatchesUpWhenShown)
{
    EXPECT_EQ(VXLScriptOutputController::sharedScriptOutputController(), output.get());
    QString printed;
    for (int i = 0; i < 4000; ++i)
        printed += QString("line %1 .\n").arg(i % 100, 2, 10, QChar('0'));  // 10 units a line
    ASSERT_EQ(printed.size(), 40000);
    output->addString(printed);
    output->processWaitingStrings();
    EXPECT_EQ(output->currentText(), printed.right(30720));
    EXPECT_EQ(shown(), "");  // hidden: the view waits

    output->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output.get(), testwait::patienceMs));
    EXPECT_EQ(shown(), printed.right(30720));

    // Shown, it follows every pass, the start cut away as the text grows.
    for (int i = 0; i < 30; ++i) {
        output->addString(std::string("more ") + std::to_string(i) + "\n");
        output->addString(QString(100, QChar('x')) + "\n");
        output->processWaitingStrings();
        ASSERT_EQ(output->currentText().size(), 30720);
        ASSERT_EQ(shown(), output->currentText()) << i;
    }
    EXPECT_TRUE(output->currentText().endsWith(QString(100, QChar('x')) + "\n"));
}

TEST_F(ScriptOutput, TheCutKeepsSurrogatePairsWhole)
{
    // Pairs then one more unit: the 30720th unit from the end is the second
    // half of a pair.
    QString printed;
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB9");  // one code point, two units
    while (printed.size() < 40000)
        printed += pair;
    printed += "z";
    ASSERT_TRUE(printed.at(printed.size() - 30720).isLowSurrogate());
    output->addString(printed.toStdString());
    output->processWaitingStrings();
    EXPECT_EQ(output->currentText().size(), 30719);
    EXPECT_TRUE(output->currentText().at(0).isHighSurrogate());
    EXPECT_EQ(VXLScriptOutputController::lastUnits("abc", 5), "abc");
    EXPECT_EQ(VXLScriptOutputController::lastUnits("abc", 2), "bc");
}

TEST_F(ScriptOutput, ClearingEmptiesAtOnceAndWaitingTextsComeAtTheNextPass)
{
    output->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output.get(), testwait::patienceMs));
    output->addString(std::string("before\n"));
    output->processWaitingStrings();
    EXPECT_EQ(shown(), "before\n");
    output->addString(std::string("queued\n"));
    output->clear();
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(output->currentText(), "");
    output->processWaitingStrings();
    EXPECT_EQ(shown(), "queued\n");
    // Carriage returns reach the kept text as they are.
    output->addString(std::string("a\r\nb\r"));
    output->processWaitingStrings();
    EXPECT_EQ(output->currentText(), "queued\na\r\nb\r");
}

TEST_F(ScriptOutput, TextsFromAnotherThreadArriveWholeAndInOrder)
{
    output->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output.get(), testwait::patienceMs));
    std::atomic<bool> done{false};
    QString expected;
    for (int i = 0; i < 3000; ++i)
        expected += QString("%1\n").arg(i);
    std::thread script([&] {
        for (int i = 0; i < 3000; ++i)
            output->addString(std::to_string(i) + "\n");
        done = true;
    });
    while (!done)
        output->processWaitingStrings();
    script.join();
    output->processWaitingStrings();
    EXPECT_EQ(output->currentText(), expected);
    EXPECT_EQ(shown(), output->currentText());
}

}  // namespace
