// Static helpers between the engine types and the system: fitting a size
// into a box, finding moved media files again for a document, telling a media
// file's kind from its name, turning a canvas into an image or drawing it into
// the current painter, and file references made from paths.
//
// Paths are UTF-8 std::string; a path held in an engine string converts with
// uniStringToPath and pathToUniString. No function throws: failure is the
// result (an empty string, false or 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PexaFilePath.h"
#include "PexaUniString.h"

class PexaCanvas;
class Ky3PureDocument;
class QImage;
class QPainter;

// The files and folders below a folder, as paths relative to it: each
// folder's entries sorted by name, a folder's contents right after it.
// Folder links are listed but not followed and folders that cannot be read
// are listed but not entered. The walk is bounded: paths of at most maxDepth
// components, at most maxEntries entries read, at most maxSeconds; a walk
// that reaches a bound keeps what it listed and says so in one line on
// standard error (or leaves the line to its caller, who knows what stays
// missing: reportGivenUp). (Tests change the entry and time bounds while
// no walk runs.)
class Ky3SubPaths {
public:
    static constexpr std::size_t maxDepth = 8;
    static inline std::size_t maxEntries = 50000;
    static inline double maxSeconds = 2.0;

    enum class Report { Now, ByCaller };
    explicit Ky3SubPaths(const std::string& folder, Report report = Report::Now);

    const std::vector<std::string>& paths() const { return list; }
    // False when a bound stopped the walk.
    bool isComplete() const { return complete; }
    // Which bound stopped the walk ("too many entries", "out of time", "too
    // deep"); null when none did.
    const char* stopReason() const { return stoppedBy; }
    // The line of a walk a bound stopped, with the number of files still
    // missing after the search that used it; nothing for a complete walk or
    // when nothing stays missing.
    void reportGivenUp(std::size_t stillMissing) const;
    // The first sub-path s, in list order, for which folder/s/name exists;
    // "" when there is none. Looks at the file system only for the sub-paths
    // the walk could not see into.
    std::string firstHolding(const std::string& name) const;

    // A walk made ahead of a media search, by the thread that queues a
    // launch: while it is in use on a thread, the media search of
    // Ky3Utility::findPathesForDocument on that thread takes it for its
    // folder instead of walking.
    class UseAhead {
    public:
        explicit UseAhead(std::shared_ptr<const Ky3SubPaths> walk);
        ~UseAhead();
        UseAhead(const UseAhead&) = delete;
        UseAhead& operator=(const UseAhead&) = delete;

    private:
        std::shared_ptr<const Ky3SubPaths> held;
    };
    // The walk of folder in use on this thread, or null.
    static const Ky3SubPaths* aheadFor(const std::string& folder);

private:
    std::string folder;
    bool complete = true;
    const char* stoppedBy = nullptr;
    std::vector<std::string> list;
    // For each name, the positions in list of the walked folders that hold it.
    std::unordered_map<std::string, std::vector<std::size_t>> holders;
    // Positions of the links and unreadable folders among the sub-paths.
    std::vector<std::size_t> unwalked;
};

class Ky3Utility {
public:
    // Replaces width and height by the largest size of the same aspect that
    // fits the box (absolute values of the box size; single precision,
    // truncated). A width or height of 0 leaves the size unchanged.
    static void newSizePreserveAspect(int boxWidth, int boxHeight, int& width, int& height);

    // The first existing candidate for path below baseFolder: the whole path,
    // then with its leading components dropped one at a time down to the bare
    // name; then baseFolder/s/name for each s of subPaths in order. "" when
    // none exists.
    static std::string findMediaPath(const std::string& baseFolder, const std::string& path,
                                     const std::vector<std::string>& subPaths);
    // The same with the sub-paths of a walk of baseFolder.
    static std::string findMediaPath(const std::string& baseFolder, const std::string& path,
                                     const Ky3SubPaths& subPaths);

    // Where each file of paths lies now below baseFolder (findMediaPath),
    // "" for one not found: one bounded walk of baseFolder, made when the
    // first path is not found by its own components, serves every path. A
    // walk a bound stopped says so in one line with how many stay missing.
    static std::vector<std::string> findMovedFiles(const std::string& baseFolder,
                                                   const std::vector<std::string>& paths);

    // The folder media are searched in for a document: the folder of an
    // existing file, else the path itself.
    static std::string mediaFolderOf(const std::string& documentPath);

    // Relinks the document's media from documentPath (a file's folder, or
    // the folder itself): walks the scenes in flat order, each scene's media
    // sets (only those named in setNames, compared unit for unit, when given)
    // and their media (only the missing ones with onlyMissing). An empty path
    // is missing; an existing one is present; any other is looked for below
    // the folder and, when found, takes the found path and its kind. Returns
    // true when every media visited exists afterwards; changed (when given)
    // tells whether a path was changed.
    static bool findPathesForDocument(Ky3PureDocument* document, const std::string& documentPath,
                                      bool onlyMissing, bool* changed,
                                      const std::vector<PexaUniString>* setNames);

    // The ky3_MediaType of a path: 0 for an empty or missing path, 3 for a
    // folder, else by its extension (any case), else by the type the media
    // runtime's probe finds in its content (Ky3MediaImportTypes): 1 for an
    // image type, 3 for a movie type.
    static int findFileType(const std::string& path);
    // A file's four-character type code: files here carry none, so 0.
    static uint32_t pathToOSType(const std::string& path);

    // A copy of the canvas's current frame (Format_ARGB32, not
    // premultiplied), its pixel words read by the canvas's flags: 0xRRGGBBAA,
    // or 0xAARRGGBB with the ARGB flag, on any machine; a null image for a
    // null or empty canvas. The canvas is locked for reading meanwhile.
    static QImage generateNSImageFromCanvas(PexaCanvas* canvas);
    // count canvas words as above into ARGB32 words; from and to may be the
    // same words (converted in place) but may not overlap otherwise.
    static void canvasWordsToARGB32(const uint32_t* from, uint32_t* to, std::size_t count, bool argb);
    // Draws the canvas's current frame, read as above, with its top left
    // corner at (x, y) into the current painter (Ky3CurrentPainter);
    // nothing without one or for a null canvas.
    static void drawCanvasToCurrentGraphicsContext(PexaCanvas* canvas, float x, float y);

    // The reference of an existing file or folder; false for an empty path
    // or one where nothing exists.
    static bool pathToFSSpec(const std::string& path, PexaFileSpec& spec);
    // The reference of a file, existing or not, in an existing folder; false
    // for an empty path or when the folder does not exist.
    static bool newFilePathToFSSpec(const std::string& path, PexaFileSpec& spec);
    // pathToFSSpec into the main reference of filePath (the alternate is
    // cleared); false and filePath unchanged when that fails.
    static bool unipathToFilePath(const std::string& path, PexaFilePath& filePath);

    // A path held in an engine string as a file system path: units widened
    // from bytes give those bytes back, the others are encoded as UTF-8
    // (Ky3PlayerTools::convertUniString).
    static std::string uniStringToPath(const PexaUniString& path);
    // A file system path as an engine string: UTF-8 becomes UTF-16 units, a
    // byte that is not UTF-8 is widened; uniStringToPath gives it back whole
    // (Ky3PlayerTools::convertToUniString).
    static PexaUniString pathToUniString(const std::string& path);
    // A system string (UTF-8) as an engine string: its UTF-16 code units in
    // order; each byte that begins no valid UTF-8 sequence becomes U+FFFD.
    static PexaUniString NSStringToUniString(const std::string& text);
};

// Makes a painter the current one of this thread for its lifetime (the
// painter a paint event made, for drawCanvasToCurrentGraphicsContext); the
// previous one comes back at the end.
class Ky3CurrentPainter {
public:
    explicit Ky3CurrentPainter(QPainter* painter);
    ~Ky3CurrentPainter();
    Ky3CurrentPainter(const Ky3CurrentPainter&) = delete;
    Ky3CurrentPainter& operator=(const Ky3CurrentPainter&) = delete;

    // The current painter of this thread, or null.
    static QPainter* get();

private:
    QPainter* previous;
};
