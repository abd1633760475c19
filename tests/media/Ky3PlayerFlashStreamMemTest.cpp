/*
 * Checks the memory copies of Flash movies: which files can be held whole, and when a copy is
 * deleted. A copy does nothing on its own; processMemStreamFlash loads the waiting copies and
 * deletes the released ones, so each step of a test is followed by a pass. Deletions are counted
 * through a derived class whose destructor raises a counter. A copy goes away only when it has
 * been released and no stream uses it any more.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FlashTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A copy that counts its deletion.
class CountedCopy : public Ky3PlayerFlashStreamMem {
public:
    // The counter is kept by reference and must outlive the copy, which is deleted in a later pass
    // and not where the test releases it.
    CountedCopy(const fs::path& file, int& deletions)
        : Ky3PlayerFlashStreamMem(PexaUniString(file.string())), deleted(deletions)
    {
    }

protected:
    // Protected, so a test cannot delete a copy directly. The count rises only when the base class
    // deletes the object through its virtual destructor.
    ~CountedCopy() override { ++deleted; }

private:
    int& deleted;
};

}  // namespace

TEST(Ky3PlayerFlashStreamMem, HoldsWholeFilesAndFailsTheRest)
{
    TempFolder folder;
    const std::vector<unsigned char> movie = makeSwf(SwfSpec());
    writeBytes(folder.path / "movie.swf", movie);
    writeBytes(folder.path / "empty.swf", {});
    fs::create_directory(folder.path / "folder.swf");
    // A sparse file of 2 GiB: refused by its size, never read.
    {
        const int fd = open((folder.path / "huge.swf").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 2147483648 is one more than the largest signed 32-bit number. ftruncate sets this length
        // without writing any data, so the file takes up hardly any disk space.
        ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
        close(fd);
    }
    struct Case {
        const char* name;
        bool failed;
    };
    const Case cases[] = {{"movie.swf", false}, {"empty.swf", true}, {"folder.swf", true},
                          {"huge.swf", true},   {"missing.swf", true}};
    for (const Case& c : cases) {
        int deletions = 0;
        auto* copy = new CountedCopy(folder.path / c.name, deletions);
        EXPECT_FALSE(copy->isReady()) << c.name;
        Ky3PlayerFlashStreamMem::processMemStreamFlash();
        EXPECT_TRUE(copy->isReady()) << c.name;
        // Has to return at once, for failed copies too, since this thread is also the one that
        // runs the passes.
        copy->waitReady();
        EXPECT_EQ(copy->isFailed(), c.failed) << c.name;
        if (!c.failed)
            EXPECT_EQ(std::vector<unsigned char>(copy->getData(), copy->getData() + copy->getSize()), movie);
        else
            EXPECT_EQ(copy->getSize(), 0u) << c.name;
        // Released twice on purpose: the pass below must still delete the copy exactly once.
        copy->release();
        copy->release();
        Ky3PlayerFlashStreamMem::processMemStreamFlash();
        EXPECT_EQ(deletions, 1) << c.name;
    }
}

TEST(Ky3PlayerFlashStreamMem, ReleasedCopiesGoOnceNoStreamUsesThem)
{
    TempFolder folder;
    writeBytes(folder.path / "movie.swf", makeSwf(SwfSpec()));

    // Released before it was loaded, with no user: never loaded.
    int deletions = 0;
    auto* early = new CountedCopy(folder.path / "movie.swf", deletions);
    early->release();
    Ky3PlayerFlashStreamMem::processMemStreamFlash();
    EXPECT_EQ(deletions, 1);

    // Released while a stream uses it: loaded all the same, kept until the
    // stream lets it go.
    deletions = 0;
    auto* used = new CountedCopy(folder.path / "movie.swf", deletions);
    // The use is taken before the release, so the copy is never both released and unused when a
    // pass runs.
    used->addUse();
    used->release();
    Ky3PlayerFlashStreamMem::processMemStreamFlash();
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(used->isReady());
    EXPECT_FALSE(used->isFailed());
    Ky3PlayerFlashStreamMem::processMemStreamFlash();
    EXPECT_EQ(deletions, 0);
    // Letting go deletes nothing yet. The next pass finds the copy released and unused, and used
    // dangles after it.
    used->removeUse();
    Ky3PlayerFlashStreamMem::processMemStreamFlash();
    EXPECT_EQ(deletions, 1);
}
