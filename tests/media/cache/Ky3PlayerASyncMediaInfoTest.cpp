// Asynchronous inspections: previews of images fitted and centred, unreadable
// images black, movies, the result handed out once, kinds without a job, and
// the information cache reused only when it holds a preview.
#include "MediaCacheTestSupport.h"

#include "Ky3PlayerASyncMediaInfo.h"

using namespace cachetest;

namespace {

// Runs media inspections on a work thread and reads the dictionaries they give back. Each test
// sets up a manager, a work thread, the interpreter lock and then the inspection, so they go in
// the reverse order. A request either has its result at once or stays pending until the work
// thread has served it, and resultOf waits for both alike. The preview canvas is reached through
// the result, so a test reads its pixels before it releases the dictionary.
class ASyncTest : public MediaCacheTest {
protected:
    // Polls until the result comes (the work thread serves the job, the
    // interpreter lock given up meanwhile), as long as a test waits.
    static PyObject* resultOf(Ky3PlayerASyncMediaInfo& inspection)
    {
        const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
        for (;;) {
            // The time is read before the poll, so a thread held up past the deadline still looks
            // for the result once more before giving up.
            const bool last = std::chrono::steady_clock::now() >= deadline;
            if (PyObject* result = inspection.pyGetResult())
                return result;
            if (last)
                return nullptr;
            // The two macros open and close one block, so they stay paired here. Without them the
            // sleeping thread would keep the interpreter lock from the work thread.
            Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Py_END_ALLOW_THREADS
        }
    }
    static PexaCanvas* previewOf(PyObject* result)
    {
        // The dictionary lends this reference, so it is not released here. A missing result, a
        // missing key and None all end as a null canvas.
        PyObject* preview = result != nullptr ? PyDict_GetItemString(result, "PREVIEW") : nullptr;
        return preview != nullptr && preview != Py_None ? valuetest::canvasOf(preview) : nullptr;
    }
};

}  // namespace

TEST_F(ASyncTest, AWideImageIsFittedIntoTheWidthBetweenTransparentBands)
{
    const fs::path image = folder.path / "wide.png";
    // 80 x 20 fitted into 40 x 40 is scaled by 0.5 to 40 x 10, which leaves (40 - 10) / 2 = 15
    // rows above and 15 below.
    ASSERT_TRUE(fixtures::writeImage(image, "png", 80, 20, 0xFFFF0000u));
    auto stored = storedMedia(ky3_MediaImage, image);
    Ky3PlayerMediaManager manager;
    MediaWorkThread work;
    Ky3PurePythonLock python;
    Ky3PlayerASyncMediaInfo inspection;
    EXPECT_EQ(inspection.pyGetResult(), nullptr) << "nothing before a request";
    inspection.pyInspectMedia(stored.get(), 40, 40, 0.0);
    PyObject* result = resultOf(inspection);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(inspection.pyGetResult(), nullptr) << "handed out once";
    EXPECT_EQ(number(result, "WIDTH"), 80.0) << repr(result);
    // The memory figure follows the source image at four bytes a pixel, 6400 bytes, and not the 40
    // x 40 preview.
    EXPECT_EQ(number(result, "MEMORY_USAGE_STREAM"), 4.0 * 80 * 20);
    PexaCanvas* preview = previewOf(result);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->width, 40);
    ASSERT_EQ(preview->height, 40);
    // The image takes rows 15 to 24; above and below transparent black.
    EXPECT_EQ(pixelAt(preview, 20, 2), 0u);
    EXPECT_EQ(pixelAt(preview, 20, 37), 0u);
    EXPECT_EQ(pixelAt(preview, 20, 20) >> 24, 0xFFu);
    Py_DECREF(result);

    // A later request with another preview gets the stored one.
    inspection.pyInspectMedia(stored.get(), 10, 10, 0.5);
    // The answer comes from the information cache without a job, so the result is read once below,
    // with no polling.
    EXPECT_FALSE(inspection.isPending());
    result = inspection.pyGetResult();
    ASSERT_NE(result, nullptr);
    preview = previewOf(result);
    ASSERT_NE(preview, nullptr);
    // A width of 40 instead of the requested 10 proves that the stored preview came back.
    EXPECT_EQ(preview->width, 40);
    Py_DECREF(result);
}

TEST_F(ASyncTest, AnUnreadableImageGivesABlackPreviewAndZeros)
{
    const fs::path broken = folder.path / "broken.png";
    writeBytes(broken, {9, 9, 9});
    auto stored = storedMedia(ky3_MediaImage, broken);
    Ky3PlayerMediaManager manager;
    MediaWorkThread work;
    Ky3PurePythonLock python;
    Ky3PlayerASyncMediaInfo inspection;
    inspection.pyInspectMedia(stored.get(), 8, 8, 0.0);
    PyObject* result = resultOf(inspection);
    ASSERT_NE(result, nullptr);
    // A file that cannot be decoded still ends in a result, with zeros for its figures, so a
    // caller does not wait forever.
    EXPECT_EQ(number(result, "WIDTH"), 0.0);
    EXPECT_EQ(number(result, "MEMORY_USAGE_FULL_PRELOAD"), 0.0);
    PexaCanvas* preview = previewOf(result);
    ASSERT_NE(preview, nullptr);
    const uint32_t black = pixelAt(preview, 4, 4);
    EXPECT_EQ(black & 0x00FFFFFFu, 0u);
    // Full alpha tells this black from the transparent bands around a fitted image, whose pixels
    // are 0.
    EXPECT_EQ(black >> 24, 0xFFu);
    Py_DECREF(result);
}

TEST_F(ASyncTest, AMovieGivesItsFramesCodecAndPreview)
{
    auto stored = storedMedia(ky3_MediaMovie, movie());
    Ky3PlayerMediaManager manager;
    MediaWorkThread work;
    Ky3PurePythonLock python;
    Ky3PlayerASyncMediaInfo inspection;
    inspection.pyInspectMedia(stored.get(), 16, 12, 0.0);
    PyObject* result = resultOf(inspection);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(number(result, "NFRAMES"), 10.0) << repr(result);
    EXPECT_NEAR(number(result, "FPS"), 30.0, 1e-6);
    PyObject* codec = PyDict_GetItemString(result, "CODEC");
    ASSERT_NE(codec, nullptr);
    EXPECT_NE(std::string(PyUnicode_AsUTF8(codec)), "");
    // The request was for time 0.0, so the preview carries the colour of frame 0.
    EXPECT_EQ(pixelAt(previewOf(result), 8, 6), fixtures::frameColour(0));
    Py_DECREF(result);
}

TEST_F(ASyncTest, KindsWithoutAJobAndResultsWithoutPreview)
{
    Ky3PlayerMediaManager manager;
    MediaWorkThread work;
    Ky3PurePythonLock python;
    auto composition = storedMedia(ky3_MediaQuartzComposer, folder.path / "a.qtz");
    Ky3PlayerASyncMediaInfo inspection;
    inspection.pyInspectMedia(composition.get(), 8, 8, 0.0);
    EXPECT_FALSE(inspection.isPending());
    PyObject* result = inspection.pyGetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(PyUnicode_AsUTF8(PyDict_GetItemString(result, "TYPE")), "UNKNOWN");
    // The key is there and holds None, unlike the requests without a preview further down, where
    // the key itself is missing.
    EXPECT_EQ(PyDict_GetItemString(result, "PREVIEW"), Py_None);
    EXPECT_EQ(number(result, "MEMORY_USAGE_STREAM"), 0.0);
    EXPECT_EQ(PyDict_GetItemString(result, "WIDTH"), nullptr);
    Py_DECREF(result);

    // No preview size: no "PREVIEW", and the next request inspects again.
    const fs::path image = folder.path / "a.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 4, 4, 0xFF0000FFu));
    auto stored = storedMedia(ky3_MediaImage, image);
    // One side of zero is enough to ask for no preview.
    inspection.pyInspectMedia(stored.get(), 0, 8, 0.0);
    result = resultOf(inspection);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PyDict_GetItemString(result, "PREVIEW"), nullptr);
    Py_DECREF(result);
    inspection.pyInspectMedia(stored.get(), 4, 4, 0.0);
    // Pending means that the result stored without a preview was passed over and a new job was
    // queued.
    EXPECT_TRUE(inspection.isPending());
    // A preview too large to allocate is no preview either.
    inspection.pyInspectMedia(stored.get(), 1 << 30, 1 << 30, 0.0);
    // The 4 x 4 request was never collected. The missing preview shows that this result belongs to
    // the later, huge request, which at four bytes a pixel would need 2^62 bytes.
    result = resultOf(inspection);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PyDict_GetItemString(result, "PREVIEW"), nullptr);
    Py_DECREF(result);
}
