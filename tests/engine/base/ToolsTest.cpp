/*
 * Compares the base helpers with fixed expected values: number and text conversion, run-length
 * packing, the CRC and the profiler's text report. The packing tests share two helpers: one
 * returns the packed bytes for comparison with literals, the other packs, unpacks and compares
 * units of a chosen width. Both hand their pointers over by address, because the packer moves them
 * past what it has read and written, and these end positions are checked too. The profiler test
 * writes a real file into a fresh temporary folder and removes both.
 */
#include "PexaCRC.h"
#include "PexaProfiler.h"
#include "PexaRLEPacker.h"
#include "PexaStringTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

std::vector<unsigned char> pack8(std::vector<unsigned char> in)
{
    // rle_pack is told no capacity for its destination, so the buffer gets the worst-case size
    // first and is cut to the returned length afterwards.
    std::vector<unsigned char> out(static_cast<size_t>(PexaRLEPacker::rle_max_pack_size(static_cast<long>(in.size()), pxt_RLEPack8)));
    char* s = reinterpret_cast<char*>(in.data());
    char* d = reinterpret_cast<char*>(out.data());
    long const n = PexaRLEPacker::rle_pack(&s, &d, static_cast<long>(in.size()), pxt_RLEPack8);
    EXPECT_EQ(reinterpret_cast<char*>(in.data()) + in.size(), s);
    EXPECT_EQ(reinterpret_cast<char*>(out.data()) + n, d);
    out.resize(static_cast<size_t>(n));
    return out;
}

// An ASSERT that fails in here returns from this helper only; the calling test goes on with its
// next width.
template <class Unit>
void round_trip(std::vector<Unit> const& units, pxt_RLEPackMode mode)
{
    long const bytes = static_cast<long>(units.size() * sizeof(Unit));
    std::vector<char> packed(static_cast<size_t>(PexaRLEPacker::rle_max_pack_size(bytes, mode)));
    std::vector<Unit> source = units;
    char* s = reinterpret_cast<char*>(source.data());
    char* d = packed.data();
    long const n = PexaRLEPacker::rle_pack(&s, &d, bytes, mode);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, static_cast<long>(packed.size()));
    // The 0x5A filling lets a unit that was never written stand out. The spare last unit is
    // dropped before the comparison, which needs equal lengths.
    std::vector<Unit> back(units.size() + 1, Unit(0x5A));
    char* ps = packed.data();
    char* pd = reinterpret_cast<char*>(back.data());
    EXPECT_EQ(1, PexaRLEPacker::rle_unpack(&ps, &pd, n, bytes, mode));
    EXPECT_EQ(packed.data() + n, ps);
    back.pop_back();
    EXPECT_EQ(units, back);
}

} // namespace

TEST(StringTools, NumbersToTextAndBack)
{
    EXPECT_EQ("-42", PexaStringTools::long2string(-42));
    EXPECT_EQ("0.5", PexaStringTools::double2string(0.5));
    EXPECT_EQ("1e+20", PexaStringTools::double2string(1e20));
    // The result is one shared string per function.
    std::string& first = PexaStringTools::long2string(1);
    // first refers to the shared string, so this call replaces its text; a caller that needs both
    // results has to copy the first.
    PexaStringTools::long2string(2);
    EXPECT_EQ("2", first);

    // Parsing stops at the first character that cannot belong to the number, and text without any
    // number gives 0.
    EXPECT_EQ(3.5, PexaStringTools::string2double("3.5abc"));
    EXPECT_EQ(0.0, PexaStringTools::string2double("abc"));
    EXPECT_EQ(-12, PexaStringTools::string2long("  -12xyz"));
    EXPECT_EQ(7, PexaStringTools::string2long("+7"));
    EXPECT_EQ(0, PexaStringTools::string2long(""));
}

TEST(RLEPacker, PackedFormOfTheDocumentedCases)
{
    // A control byte c from 0 to 127 announces c + 1 literal units. Read as signed, a negative one
    // announces a run of 1 - c units: 0xFE is -2, so three units, and 0xFB is -5, so six.
    struct Case
    {
        std::vector<unsigned char> in, out;
    } const cases[] = {
        {{1, 1, 1}, {0xFE, 1}},
        {{1, 2, 3}, {2, 1, 2, 3}},
        {{1, 2, 2, 2}, {3, 1, 2, 2, 2}},
        {{9}, {0, 9}},
        // Six equal units after the start become a run.
        {{1, 2, 2, 2, 2, 2, 2}, {0, 1, 0xFB, 2}},
    };
    for (auto const& k : cases)
        EXPECT_EQ(k.out, pack8(k.in));
    // 200 equal units exceed the 128 a packet can hold: 0x81 is -127, a run of 128, and 0xB9 is
    // -71, a run of the other 72.
    std::vector<unsigned char> many(200, 7);
    std::vector<unsigned char> const expected = {0x81, 7, 0xB9, 7};
    EXPECT_EQ(expected, pack8(many));
    // 129 different units: a full literal packet of 128, then one.
    std::vector<unsigned char> ramp(129);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> const packed = pack8(ramp);
    ASSERT_EQ(1u + 128 + 1 + 1, packed.size());
    EXPECT_EQ(127, packed[0]);
    EXPECT_EQ(0, packed[129]);
    EXPECT_EQ(128, packed[130]);
}

TEST(RLEPacker, RoundTripsEveryWidth)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        size_t const n = 1 + rng() % 700;
        std::vector<uint8_t> u8(n);
        std::vector<uint16_t> u16(n);
        std::vector<uint32_t> u32(n);
        // The quotient holds its value for 1 + trial * 7 units: one unit in trial 0, 134 in trial
        // 19, with about a quarter of the units replaced by random values.
        for (size_t i = 0; i < n; ++i) {
            // Runs of varied length between literal stretches.
            uint32_t const v = (rng() % 4 == 0) ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(i / (1 + trial * 7));
            u8[i] = static_cast<uint8_t>(v);
            u16[i] = static_cast<uint16_t>(v * 257);
            u32[i] = v * 0x01010101u;
        }
        round_trip(u8, pxt_RLEPack8);
        round_trip(u16, pxt_RLEPack16);
        round_trip(u32, pxt_RLEPack32);
    }
}

TEST(RLEPacker, UnpackRefusesShortSourcesAndOverlongRuns)
{
    struct Case
    {
        std::vector<unsigned char> packed;
        long dst_bytes;
        int result;
    } const cases[] = {
        {{0x80, 0xFE, 1}, 3, 1},  // the 0x80 packet is skipped
        {{0xFE, 1}, 2, 0},        // a run of 3 does not fit in 2
        {{2, 1, 2}, 3, 0},        // the literal packet is cut short
        {{0xFE}, 3, 0},           // the run has no unit
        {{}, 1, 0},               // nothing to read
        {{}, 0, 1},               // nothing to fill
    };
    for (auto const& k : cases) {
        std::vector<unsigned char> packed = k.packed;
        // Eight bytes beyond the allowed size keep their 'x' unless the unpacker writes past
        // dst_bytes, which the loop below would show.
        std::vector<char> dst(static_cast<size_t>(k.dst_bytes) + 8, 'x');
        char* s = reinterpret_cast<char*>(packed.data());
        char* d = dst.data();
        EXPECT_EQ(k.result, PexaRLEPacker::rle_unpack(&s, &d, static_cast<long>(packed.size()), k.dst_bytes, pxt_RLEPack8));
        for (size_t i = static_cast<size_t>(k.dst_bytes); i < dst.size(); ++i)
            EXPECT_EQ('x', dst[i]);
    }
    // A 32-bit control is read from its low 16 bits.
    uint32_t packed32[2] = {0xABCDFFFEu, 42};
    // The low half 0xFFFE is -2 as a signed 16-bit number: a run of three units of 42, which fills
    // the 12 bytes.
    uint32_t out[3] = {0, 0, 0};
    char* s = reinterpret_cast<char*>(packed32);
    char* d = reinterpret_cast<char*>(out);
    EXPECT_EQ(1, PexaRLEPacker::rle_unpack(&s, &d, 8, 12, pxt_RLEPack32));
    EXPECT_EQ(42u, out[2]);
    EXPECT_EQ(0, PexaRLEPacker::rle_unpack(&s, &d, 8, 12, static_cast<pxt_RLEPackMode>(3)));
    EXPECT_EQ(0, PexaRLEPacker::rle_max_pack_size(100, static_cast<pxt_RLEPackMode>(7)));
    // The worst case adds one control unit for each started 128 bytes of input, not units: 1024
    // bytes give 8 controls of 2 bytes each.
    EXPECT_EQ(100 + 4, PexaRLEPacker::rle_max_pack_size(100, pxt_RLEPack32));
    EXPECT_EQ(1024 + 8 * 2, PexaRLEPacker::rle_max_pack_size(1024, pxt_RLEPack16));
    EXPECT_EQ(256 + 2, PexaRLEPacker::rle_max_pack_size(256, pxt_RLEPack8));
}

TEST(CRC, MatchesThePngCheckValue)
{
    unsigned char const text[] = "123456789";
    EXPECT_EQ(0xCBF43926u, PexaCRC::crc(text, 9));
    unsigned char const iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(0xAE426082u, PexaCRC::crc(iend, 4));
    EXPECT_EQ(0u, PexaCRC::crc(text, 0));
}

TEST(CRC, EqualsZlibsCrc32AlsoAsARunningValue)
{
    std::vector<unsigned char> bytes(1000);
    uint32_t seed = 12345;
    for (unsigned char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    for (int length : {1, 2, 7, 64, 999, 1000}) {
        uint32_t const expected = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(length)));
        EXPECT_EQ(expected, PexaCRC::crc(bytes.data(), length)) << length;
        // The same bytes in two pieces through the running value.
        int const half = length / 2;
        // update_crc works on the raw register: the caller starts with all bits set and inverts
        // the end value. For length 1 the first piece is empty and must leave the register as it
        // was.
        uint32_t running = PexaCRC::update_crc(0xFFFFFFFFu, bytes.data(), half);
        running = PexaCRC::update_crc(running, bytes.data() + half, length - half);
        EXPECT_EQ(expected, running ^ 0xFFFFFFFFu) << length;
    }
}

TEST(Profiler, ReportListsSectionsDepthFirst)
{
    PexaProfiler profiler;
    PexaProfileSection* frame = profiler.add_root("frame");
    frame->add_sample(10);
    frame->add_sample(30);
    PexaProfileSection* draw = frame->add_child("draw");
    draw->add_sample(5);
    draw->add_sample(4);
    PexaProfileSection* idle = profiler.add_root("idle");
    // The frozen section has no samples, yet the report must print the avg set here.
    idle->frozen = true;
    idle->avg = 99;

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/vexalo-profile-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string const path = std::string(folder) + "/report.txt";
    ASSERT_TRUE(profiler.dump_stats(path));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    EXPECT_EQ(rmdir(folder), 0) << "only the report was left in the folder";
    // Samples 10 and 30 give frame its total of 40; draw has 9 of those 40, 22.5 percent, printed
    // as 23. Lines end in a bare carriage return, which the binary read keeps.
    EXPECT_EQ("frame: min=10.000 max=30.000 avg=20.000 total=40.000 totalpc=100, hits=2\r"
              " draw: min=4.000 max=5.000 avg=4.500 total=9.000 totalpc=23, hits=2\r"
              "idle: min=0.000 max=0.000 avg=99.000 total=0.000 totalpc=0, hits=0\r",
              text.str());
    EXPECT_FALSE(profiler.dump_stats("/nonexistent-folder/report.txt"));
}
