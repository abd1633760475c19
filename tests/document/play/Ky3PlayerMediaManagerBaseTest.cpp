// The memory test of the media cache, against a probe the test sets.
#include <gtest/gtest.h>

#include "Ky3PlayerMediaManagerBase.h"

namespace {

constexpr double megabyte = 1024.0 * 1024.0;

struct ProbeValues {
    bool readable = true;
    Ky3PlayerMediaManagerBase::MemoryInfo info;
};
ProbeValues probeValues;

// Fills in the values even when it reports failure, so a test can mark the process size unreadable
// and still supply the available memory.
bool testProbe(Ky3PlayerMediaManagerBase::MemoryInfo& info)
{
    info = probeValues.info;
    return probeValues.readable;
}

class MemoryTest : public testing::Test {
protected:
    void SetUp() override { previous = Ky3PlayerMediaManagerBase::setMemoryProbe(&testProbe); }
    // The probe, the limit and the baseline are static and outlive a test, so each is put back for
    // the next one.
    void TearDown() override
    {
        Ky3PlayerMediaManagerBase::setMemoryProbe(previous);
        Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = 90.0;
        Ky3PlayerMediaManagerBase::initialMemoryUsed = 0.0;
        probeValues = ProbeValues();
    }
    Ky3PlayerMediaManagerBase::MemoryProbe previous = nullptr;
};

} // namespace

TEST_F(MemoryTest, FullAndUrgentFromTheResidentSizeAndTheGrowthSinceTheBaseline)
{
    // Physical memory 1000 MiB throughout.
    const struct {
        // The percentage limits growth as a share of physical memory: 10 % of 1000 MiB allows 100
        // MiB. Growth of 130 is above 100 but not above 140, so full without urgent; 300 - 150 =
        // 150 is above both.
        double percent, initial, used;
        bool full, urgent;
    } cases[] = {
        {90, 0, 100, false, false},  // little used, little grown
        {90, 0, 700, false, false},  // 70 % exactly is not above it
        {90, 0, 710, true, false},   // above 70 % of physical memory
        {90, 0, 810, true, true},    // above 80 %
        {10, 0, 130, true, false},   // grown by 130 of 100 allowed
        {10, 150, 250, false, false}, // grown by 100: not above the allowed growth
        {10, 150, 300, true, true},  // grown by 150: above 1.4 times it
        {10, 500, 300, false, false}, // below the baseline: no growth
    };
    for (const auto& c : cases) {
        Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = c.percent;
        Ky3PlayerMediaManagerBase::initialMemoryUsed = c.initial * megabyte;
        probeValues.info.physical = 1000 * megabyte;
        probeValues.info.used = c.used * megabyte;
        // Starts as the opposite of the expected value, so a call that leaves it unset fails.
        bool urgent = !c.urgent;
        EXPECT_EQ(Ky3PlayerMediaManagerBase::physMemFull(urgent), c.full) << c.used << " of " << c.initial;
        EXPECT_EQ(urgent, c.urgent) << c.used << " of " << c.initial;
    }
}

TEST_F(MemoryTest, AnUnreadableProcessSizeFallsBackOnTheAvailableMemory)
{
    probeValues.readable = false;
    // The limit lies at 200 MiB and is exclusive: 199.9 counts as full, 200.0 does not.
    for (const double available : {100.0, 199.9, 200.0, 4000.0}) {
        probeValues.info.available = available * megabyte;
        // Starts true, so the fallback has to clear it, even when it reports full.
        bool urgent = true;
        EXPECT_EQ(Ky3PlayerMediaManagerBase::physMemFull(urgent), available < 200.0) << available;
        EXPECT_FALSE(urgent);
    }
}

TEST_F(MemoryTest, TheBaselineIsTheProcessSizeAtTheTimeItIsSet)
{
    probeValues.info.physical = 1000 * megabyte;
    probeValues.info.used = 321 * megabyte;
    Ky3PlayerMediaManagerBase::setInitialMemory();
    EXPECT_EQ(Ky3PlayerMediaManagerBase::initialMemoryUsed.load(), 321 * megabyte);
    // An unreadable size leaves the baseline alone.
    probeValues.readable = false;
    // A value unlike the first, so a baseline overwritten in spite of the failed probe would show.
    probeValues.info.used = 5 * megabyte;
    Ky3PlayerMediaManagerBase::setInitialMemory();
    EXPECT_EQ(Ky3PlayerMediaManagerBase::initialMemoryUsed.load(), 321 * megabyte);
}

TEST(MemoryProbe, TheSystemGivesTheResidentSizeWithinPhysicalMemory)
{
    Ky3PlayerMediaManagerBase::MemoryInfo info;
    ASSERT_TRUE(Ky3PlayerMediaManagerBase::systemMemoryInfo(info));
    // Only bounds can be checked on a real machine. The lower one catches a wrong unit: 20 MiB
    // given in KiB would be 20480, far below 1048576.
    EXPECT_GT(info.used, 1 * megabyte);
    EXPECT_LT(info.used, info.physical);
    EXPECT_GT(info.available, 0.0);
    EXPECT_LE(info.available, info.physical);
}
