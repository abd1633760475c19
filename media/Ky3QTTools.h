// The media runtime's direct uses of FFmpeg outside the movie streams:
// reading image files into canvases, inspecting movie files and folders of
// images (size, frame count, duration, frame rate, codec, a preview frame),
// finding a movie encoder by name, listing the demuxers the media kinds are
// told by, and a few process-wide media settings that the preferences change.
//
// Paths are UTF-8. Every reading routine reports failure by its result
// (false or null) with its outputs 0, writes one line about it on standard
// error (FFmpeg's own words included) and never throws. FFmpeg has no thread
// affinity: the routines run on the calling thread; one call's objects
// belong to that call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3MediaImportTypes.h"

class PexaCanvas;
struct AVCodec;

class Ky3QTTools : public Ky3MediaImportTypes {
public:
    // The single instance, mainTools.
    static Ky3QTTools* getMain();

    // Sets FFmpeg up (its log, the capture devices), fills the import-type
    // lists (once per process), sets the screenshot folder to its default and
    // installs the lists for the media kinds of files (Ky3Utility::findFileType).
    static void init();
    // Uninstalls the lists; FFmpeg has nothing else to release.
    static void cleanup();

    // --- Import types ---------------------------------------------------------
    // The short names of FFmpeg's demuxers present for movies (video
    // containers) and for images, in FFmpeg's order. A file whose kind its
    // name does not tell is probed by content (fileTypeOf) and classified by
    // the demuxer that takes it.
    const std::vector<std::string>& movieImportTypes() const override { return movieTypes; }
    const std::vector<std::string>& imageImportTypes() const override { return imageTypes; }
    std::string fileTypeOf(const std::string& path) const override;
    // Fills both lists from the demuxers present.
    void fillQTImportFileType();
    // Whether a demuxer reads single images / video containers.
    static bool isImageDemuxer(const std::string& shortName);
    static bool isMovieDemuxer(const std::string& shortName);

    // --- Settings (the preferences write them; any thread reads them) --------
    static std::atomic<bool> alwaysIgnoreSoundChannel;  // streams and preloads skip sound
    static std::atomic<bool> qtsmoothSound;
    static std::atomic<int> movieFolderMaxWidth;   // 640: largest frame of a folder movie
    static std::atomic<int> movieFolderMaxHeight;  // 480
    // The folder screenshots are written to.
    static std::string screenshotPath();
    static void setScreenshotPath(const std::string& path);
    // The desktop folder of the XDG user directories, else ~/Desktop.
    static std::string defaultScreenshotPath();
    // The screenshot folder, to be written into now: the default folder is
    // made when missing (a fresh home has no desktop folder); a folder the
    // user chose is left as it is.
    static std::string screenshotPathToWrite();

    // --- Codecs ---------------------------------------------------------------
    // The encoder a movie is recorded with, by FFmpeg encoder name ("png") or
    // by a name stored settings may hold ("Animation" qtrle, "Photo - JPEG"
    // mjpeg, "PNG" png, "H.264" libx264, "None" rawvideo) or by FFmpeg long
    // name (the first usable encoder bearing it), compared exactly.
    // A name of no usable movie encoder (movieEncoderNames) gives qtrle.
    static const AVCodec* codecNameToType(const std::string& name);
    // The names of the video encoders present that a QuickTime movie can
    // hold, without hardware and experimental ones, in FFmpeg's order.
    static std::vector<std::string> movieEncoderNames();

    // --- Images ---------------------------------------------------------------
    // An image file's natural size.
    static bool readImageInfo(const std::string& path, int& width, int& height);
    // The file's (first) image decoded into a new frame of 32-bit words,
    // alpha in bits 24 to 31 (AV_PIX_FMT_RGB32), with its natural size.
    static Ky3AVFramePtr readImage(const std::string& path, int& width, int& height);
    // The file's image in a new canvas of its natural size, in ARGB order
    // (flags pxc_CanvasARGB). Null also when the canvas cannot hold it.
    static std::unique_ptr<PexaCanvas> readCanvas(const std::string& path);

    // --- Movies ---------------------------------------------------------------
    // The bounds of an open movie's video: 0, 0, width, height. False
    // without video.
    static bool findMovieRealSize(const Ky3AVInput& movie, int& width, int& height);
    // Frame statistics of an open movie, read from the container's sample
    // index without decoding: the number of video samples, the duration in
    // seconds, and, when the samples have 1 to 3 distinct durations
    // (constantRate), the most frequent one in seconds (the shorter of
    // equally frequent ones), else 0. False (all 0) without video, samples,
    // time base or duration.
    static bool inspectMovie(Ky3AVInput& movie, int& frameCount, bool& constantRate, double& duration,
                             double& frameDuration);
    // Inspects a movie file: size, frame statistics, file size in bytes,
    // frames per second (0 unless the rate is constant), FFmpeg's descriptive
    // name of the video codec ("UNKNOWN" for a container without video) and,
    // with a preview canvas, the frame shown at previewTime (a fraction of
    // the duration, held to 0..1) fitted into it and centred, transparent
    // elsewhere.
    static bool inspectMovieFile(const std::string& path, int& width, int& height, int& frameCount, double& duration,
                                 double& frameDuration, double& fileSize, double* fps = nullptr,
                                 std::string* codecName = nullptr, PexaCanvas* preview = nullptr,
                                 double previewTime = 0.0);
    // Inspects a folder of images played as a movie: its images (entries
    // sorted by name) are the frames, 0.2 s each, 5.0 per second, codec
    // "Image List". With a preview canvas the first image that reads sets
    // the size (reduced into movieFolderMaxWidth x movieFolderMaxHeight) and
    // is drawn centred into it; without one no image is read and size and
    // file size (width x 4 x height x frames) stay 0. previewTime is unused.
    static bool inspectFolderMovie(const std::string& path, int& width, int& height, int& frameCount, double& duration,
                                   double& frameDuration, double& fileSize, double* fps = nullptr,
                                   std::string* codecName = nullptr, PexaCanvas* preview = nullptr,
                                   double previewTime = 0.0);

    // The media type of each stream of a movie file, as four-character codes:
    // 'vide', 'soun', 'text' (subtitles), 'tmcd' (timecode), 'meta' (other
    // data). Runs on the calling thread.
    static bool findMovieInfoByPath(const std::string& path, std::vector<uint32_t>& types);
    // The four-character code of a text ("vide").
    static constexpr uint32_t fourCC(const char (&code)[5])
    {
        return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
               uint32_t(uint8_t(code[3]));
    }
    static void buildTrackMediaTypesArray(const Ky3AVInput& movie, std::vector<uint32_t>& types);

    // --- Previews -------------------------------------------------------------
    // The size an image of imageWidth x imageHeight takes in a preview,
    // keeping its aspect ratio (single precision, not truncated).
    static void fitPreviewSize(int previewWidth, int previewHeight, int imageWidth, int imageHeight,
                               float& fittedWidth, float& fittedHeight);
    // Clears the preview to transparent black, then draws image scaled to
    // the fitted size (anti-aliased) and centred. The preview's pixels are in
    // ARGB order afterwards (its pxc_CanvasARGB flag is set).
    static bool drawPreview(PexaCanvas* image, PexaCanvas* preview);

    // Clears preview to transparent black, then draws image scaled
    // (anti-aliased) to width x height at x, y, replacing the pixels there.
    // False when the size is empty or memory for the scaled copy runs out.
    static bool drawScaledInto(PexaCanvas& image, PexaCanvas& preview, int width, int height, int x, int y);

    // --- Folders of images ------------------------------------------------------
    // The entry names of a folder, sorted by name. False (names empty, the
    // reason in error) when it cannot be listed.
    static bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& error);
    // The frame size of a folder movie whose first image is width x height:
    // reduced into movieFolderMaxWidth x movieFolderMaxHeight, keeping the
    // aspect ratio, when it is larger.
    static void fitFolderFrameSize(int& width, int& height);

private:

    std::vector<std::string> movieTypes;
    std::vector<std::string> imageTypes;
};
