// Movie files held in memory: loading in chunks, failures, releases while
// loading and while streams hold a copy, page touching, and decoding from
// the held bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3AVVideoDecoder.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "MediaFixtures.h"
#include "PexaCanvas.h"
#include "TestFiles.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// A copy that counts its deletion.
class CountedCopy : public Ky3PlayerMovieStreamMem {
public:
    // The counter is kept by reference, so it must outlive the copy: each test runs the pass that
    // deletes the copy before the counter leaves its scope.
    CountedCopy(const fs::path& file, int& deletions)
        : Ky3PlayerMovieStreamMem(PexaUniString(file.string())), deleted(deletions)
    {
    }

protected:
    // Being protected, it keeps tests from deleting a copy directly or putting one on the stack; a
    // copy ends through release() and a later pass.
    ~CountedCopy() override { ++deleted; }

private:
    int& deleted;
};

std::vector<unsigned char> patternBytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    // The first term repeats every 256 bytes, the second adds one for each 4096-byte page. Byte 0
    // is 0, byte 4096 is 1 and byte 2,048,000, where the second chunk starts, is 500 mod 256 =
    // 244, so a chunk put at the wrong place shows in the comparison.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    return bytes;
}

} // namespace

TEST(Ky3PlayerMovieStreamMem, LoadsInChunksOfAPassEachAndTouchesItsPages)
{
    TempFolder folder;
    const std::vector<unsigned char> bytes = patternBytes(5000000);
    writeBytes(folder.path / "movie.mov", bytes);
    writeBytes(folder.path / "second.mov", patternBytes(100));

    int deletions = 0;
    auto* copy = new CountedCopy(folder.path / "movie.mov", deletions);
    auto* second = new CountedCopy(folder.path / "second.mov", deletions);
    // The first step opens the file and allocates the block; then three
    // chunks: 2,048,000 + 2,048,000 + 904,000 bytes.
    const int64_t readAfter[] = {0, 2048000, 4096000, 5000000};
    for (int64_t expected : readAfter) {
        EXPECT_FALSE(copy->isReady());
        EXPECT_TRUE(Ky3PlayerMovieStreamMem::processMemStreamMovie());
        EXPECT_EQ(copy->getFileSize(), 5000000);
        EXPECT_EQ(copy->getBytesRead(), expected);
        // The copy behind waits until the first is loaded.
        if (expected < 5000000) {
            // Size 0 shows the second file has not even been opened. The last turn skips this
            // check, because the pass that completes the first copy goes on to open the second.
            EXPECT_EQ(second->getFileSize(), 0);
        }
    }
    ASSERT_TRUE(copy->isReady());
    // Must return at once: no other thread runs passes here, so a real wait would never end.
    copy->waitReady();
    EXPECT_FALSE(copy->isFailed());
    ASSERT_EQ(copy->getSize(), bytes.size());
    EXPECT_EQ(std::vector<unsigned char>(copy->getData(), copy->getData() + copy->getSize()), bytes);
    // The same pass touched the first 800 pages; the next one the rest, and
    // the position goes back to the start.
    EXPECT_EQ(copy->getPageTouchPosition(), 800 * 4096);
    EXPECT_EQ(second->getFileSize(), 100);
    // Still true, because this pass reads the second copy's 100 bytes.
    EXPECT_TRUE(Ky3PlayerMovieStreamMem::processMemStreamMovie());
    EXPECT_TRUE(second->isReady());
    EXPECT_EQ(copy->getPageTouchPosition(), 0);
    // False means nothing is left to load, even though both copies still exist; the loops in the
    // later tests end on this.
    EXPECT_FALSE(Ky3PlayerMovieStreamMem::processMemStreamMovie());

    copy->release();
    second->release();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(deletions, 2);
}

TEST(Ky3PlayerMovieStreamMem, FilesItCannotHoldGiveFailedReadyCopies)
{
    TempFolder folder;
    writeBytes(folder.path / "empty.mov", {});
    fs::create_directory(folder.path / "folder.mov");
    // A sparse file of 2 GiB: refused by its size, never read.
    {
        const int fd = open((folder.path / "huge.mov").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the test does not need 2 GiB of disk. The size
        // is 2^31, one more than a signed 32-bit integer holds.
        ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
        close(fd);
    }
    for (const char* name : {"empty.mov", "folder.mov", "huge.mov", "missing.mov"}) {
        int deletions = 0;
        auto* copy = new CountedCopy(folder.path / name, deletions);
        // One pass settles each of these: the copy becomes ready as well as failed, so ready means
        // finished, not usable, and isFailed() has to be asked too.
        Ky3PlayerMovieStreamMem::processMemStreamMovie();
        EXPECT_TRUE(copy->isReady()) << name;
        EXPECT_TRUE(copy->isFailed()) << name;
        EXPECT_EQ(copy->getSize(), 0u) << name;
        EXPECT_EQ(copy->getData(), nullptr) << name;
        Ky3AVInput input;
        EXPECT_FALSE(copy->openInput(input)) << name;
        copy->release();
        // A second release must do no harm: the object is still there, since deletion waits for
        // the pass below, and it is deleted just once.
        copy->release();
        Ky3PlayerMovieStreamMem::processMemStreamMovie();
        EXPECT_EQ(deletions, 1) << name;
    }
}

TEST(Ky3PlayerMovieStreamMem, AFileThatShrinksWhileItIsReadFails)
{
    TempFolder folder;
    const fs::path file = folder.path / "movie.mov";
    writeBytes(file, patternBytes(5000000));
    int deletions = 0;
    auto* copy = new CountedCopy(file, deletions);
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(copy->getBytesRead(), 2048000);
    // The size was taken as 5,000,000 at the opening. After the first chunk only 952,000 bytes
    // remain, fewer than the 2,048,000 the next chunk asks for.
    fs::resize_file(file, 3000000);
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_TRUE(copy->isReady());
    EXPECT_TRUE(copy->isFailed());
    // The chunk already read is not handed out as if it were the movie.
    EXPECT_EQ(copy->getData(), nullptr);
    copy->release();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(deletions, 1);
}

TEST(Ky3PlayerMovieStreamMem, ReleasedCopiesGoOnceNoStreamHoldsThem)
{
    TempFolder folder;
    writeBytes(folder.path / "movie.mov", patternBytes(3000000));

    // Released while loading: deleted by the next pass, never ready.
    int deletions = 0;
    auto* loading = new CountedCopy(folder.path / "movie.mov", deletions);
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    // The first pass opens the file, the second reads 2,048,000 of 3,000,000 bytes, so the release
    // comes in mid-load.
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_FALSE(loading->isReady());
    loading->release();
    // Deleting a copy does not count as loading, so the pass returns false.
    EXPECT_FALSE(Ky3PlayerMovieStreamMem::processMemStreamMovie());
    EXPECT_EQ(deletions, 1);

    // Released while a stream holds it: stays until the stream lets go.
    deletions = 0;
    auto* held = new CountedCopy(folder.path / "movie.mov", deletions);
    while (Ky3PlayerMovieStreamMem::processMemStreamMovie())
        ;
    ASSERT_TRUE(held->isReady());
    // The hold is taken before the release; in the other order a pass in between could delete the
    // copy.
    held->addUse();
    held->release();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    // A second pass shows that the hold keeps the copy for good, not just for one pass longer.
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(held->getSize(), 3000000u);
    // Giving up the hold leaves the deletion to the next pass.
    held->removeUse();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(deletions, 1);
}

TEST(Ky3PlayerMovieStreamMem, StreamsDecodeTheHeldBytes)
{
    TempFolder folder;
    // A name that does not tell the container: the hint does.
    const fs::path file = folder.path / "clip.mov";
    ASSERT_TRUE(fixtures::writeMovie(file, fixtures::MovieSpec()));
    int deletions = 0;
    auto* copy = new CountedCopy(file, deletions);
    while (Ky3PlayerMovieStreamMem::processMemStreamMovie())
        ;
    ASSERT_TRUE(copy->isReady());
    ASSERT_FALSE(copy->isFailed());

    // The hold spans the braces below: the decoder and the input are destroyed at their end,
    // before removeUse(), so neither outlives the bytes it reads.
    copy->addUse();
    {
        Ky3AVInput input;
        ASSERT_TRUE(copy->openInput(input)) << input.error();
        EXPECT_EQ(input.formatName(), "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_EQ(input.sourceSize(), static_cast<int64_t>(fs::file_size(file)));
        Ky3AVVideoDecoder decoder;
        ASSERT_TRUE(decoder.open(input, input.videoStream()));
        Ky3AVCanvasConverter converter;
        for (int index = 0; index < 3; ++index) {
            AVFrame* frame = decoder.nextFrame();
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<PexaCanvas> canvas = converter.newCanvas(*frame);
            ASSERT_TRUE(canvas);
            canvas->lock(1);
            // Compared without tolerance: the first pixel carries the frame's own colour, so a
            // skipped, repeated or misordered frame fails here.
            EXPECT_EQ(canvas->pixels[0], fixtures::frameColour(index));
            canvas->unlock();
        }
    }
    copy->removeUse();
    copy->release();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    EXPECT_EQ(deletions, 1);
}
