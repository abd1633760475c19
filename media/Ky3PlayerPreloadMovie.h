// A movie held in memory as one canvas per frame (a "full preload"), so that
// any frame shows at once for any time without decoding at play time. The
// source is a movie file, decoded frame by frame, or a folder of images, each
// image one frame at 5 frames per second; a folder is watched, and its frames
// follow the image files that are added, removed or put back.
//
// The render thread creates and releases preloads; the movie thread's passes
// (processPreloadMovie) build them in time slices (50 ms of decoding, 100 ms
// of folder reading per pass), rescan the folders about once a second and
// delete released preloads. Readers take the frames under the frame lock
// (lockFrames / unlockFrames) for as long as they use a frame canvas.
//
// A movie that cannot be preloaded (no video frames, frame durations that
// are not regular, tracks other than video and timecode, or sound unless
// sound is ignored, a decode error, memory running out or full while it is
// decoded) ends failed, with no frames: the media then plays it from streams.
// A folder stops taking images while memory is full; images that cannot be
// read are left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerPreloadMovieBase.h"
#include "PexaCanvas.h"
#include "PexaUniString.h"

class Ky3AVCanvasConverter;
class Ky3AVInput;
class Ky3AVVideoDecoder;

class Ky3PlayerPreloadMovie : public Ky3PlayerPreloadMovieBase {
public:
    // Canvas flags of every frame: a rectangle texture of ARGB pixels.
    static constexpr uint32_t frameCanvasFlags = pxc_CanvasRectangleTexture | pxc_CanvasARGB;
    // Seconds each image of a folder shows.
    static constexpr double folderFrameDuration = 0.2;
    // Time slices of one pass, in milliseconds: a slice ends once more than
    // this has passed.
    static constexpr uint32_t decodeSliceMillisecs = 50;
    static constexpr uint32_t folderSliceMillisecs = 100;
    // Folders are rescanned once more than this has passed since the last
    // complete rescan.
    static constexpr uint32_t rescanMillisecs = 999;

    explicit Ky3PlayerPreloadMovie(const PexaUniString& path);

    // Gives the preload up (render thread): the textures the render targets
    // made of its frames go now, in the render thread's contexts; a pass
    // deletes the rest. The creator must not use it afterwards. Later calls
    // do nothing.
    void release();
    // True once the frames are all there (a folder: its first load ended), or
    // the preload failed.
    virtual bool isReady();
    // Waits (the player's busy wait) until ready.
    virtual void waitReady();

    int32_t getPixelWidth() override { return frameWidth.load(); }
    int32_t getPixelHeight() override { return frameHeight.load(); }
    bool hasFailed() override { return failed.load(); }
    double getFrameDuration() override { return frameDuration.load(); }
    double getLength() override { return duration.load(); }
    const std::vector<PexaCanvas*>& lockFrames() override;
    void unlockFrames() override;

    // Sets the texture filtering of every frame, present and to come.
    void set_filtering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification);
    // Bytes of the frame canvases held (row length x 4 x height each).
    double getMemoryEstimate() const { return memoryEstimate.load(); }
    // The movie file's size in bytes (0 for a folder or an unreadable file).
    double getFileSize() const { return fileSize.load(); }
    bool isFolder() const { return folder.load(); }

    // One pass of the movie thread: deletes released preloads, runs one
    // loading step, and rescans the folders when more than rescanMillisecs
    // passed since their last complete rescan (or a folder's first load ran
    // out of its slice). True when some preload was loaded.
    static bool processPreloadMovie();

protected:
    // Only the passes delete a preload.
    ~Ky3PlayerPreloadMovie() override;

private:
    void process_init_deferred();
    // A movie file: opening and inspection, then decoding slices.
    void openMovie();
    void decodeMovie();
    // Gives the frames and the movie up and ends failed.
    void failMovie(const std::string& reason);
    void closeMovie();
    // A folder: the first load, and the rescans (true when complete).
    void loadFolder();
    bool scanFolder();
    // Reads the file at path as a frame if it is an image; the frame
    // canvas, or null.
    PexaCanvas* readFolderImage(const std::string& file);
    // The image as a frame of the frame size: itself, or fitted and centred.
    std::unique_ptr<PexaCanvas> fitImage(std::unique_ptr<PexaCanvas> image);
    // Under the frame lock: a new frame canvas gets the filtering and the
    // flags, goes to the end and counts in the estimate.
    void appendFrame(PexaCanvas* frame);
    void deleteFrames();

    std::string filePath;
    Ky3Lock frameLock{true};
    std::vector<PexaCanvas*> frames;
    std::set<PexaCanvas*> removedImages;
    // Files of a folder met so far, with their canvas or null.
    std::map<std::string, PexaCanvas*> knownFiles;
    std::atomic<int32_t> frameWidth{0};
    std::atomic<int32_t> frameHeight{0};
    std::atomic<double> memoryEstimate{0.0};
    std::atomic<double> frameDuration{0.0};
    std::atomic<double> duration{0.0};
    std::atomic<double> fileSize{0.0};
    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> folder{false};
    bool released = false;
    pxt_CanvasFiltering filteringMag = pxt_Filter_Linear;
    pxt_CanvasFiltering filteringMin = pxt_Filter_Linear;

    // The movie being decoded.
    std::unique_ptr<Ky3AVInput> movie;
    std::unique_ptr<Ky3AVVideoDecoder> decoder;
    std::unique_ptr<Ky3AVCanvasConverter> converter;

    static std::vector<Ky3PlayerPreloadMovie*> movieToBuild;
    static std::vector<Ky3PlayerPreloadMovie*> movieToDelete;
    static std::vector<Ky3PlayerPreloadMovie*> movieFolder;
    static bool oneInitFolderAborted;
    static Ky3Lock& movieLock();
};
