/*
 * Finds media files that have moved, by trying the tail of the old path below a folder and then
 * the bare file name in the folders beneath it, and writes what it finds back into a document's
 * media. The folders beneath are read once by a bounded walk, Ky3SubPaths, which is made only when
 * a search needs it or is lent ahead of time through a list kept per thread. The rest works out
 * media types, fits sizes into boxes, turns canvases into Qt images and converts between path
 * forms. Drawing goes to a painter held per thread, which Ky3CurrentPainter sets and puts back.
 */
#include "Ky3Utility.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "Ky3MediaImportTypes.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "PexaCanvas.h"
#include "PexaFilePath.h"

namespace {

// Each thread has its own, so a painter set on one thread is not seen by drawing on another. Null
// means there is nothing to draw on.
thread_local QPainter* currentPainter = nullptr;

// Follows symbolic links, so a link whose target is gone counts as not existing. An empty path
// does not exist either.
bool exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Follows links too: a link to a folder is a folder here, which is how listFolder tells such links
// from links to files.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string join(const std::string& folder, const std::string& name)
{
    // Without a folder the name stays as it is, instead of becoming "/name", which would point at
    // the root.
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The non-empty components of a path.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "/a//b/" gives "a" and "b": empty stretches between slashes are dropped. After the last
    // stretch start becomes the size plus one, which ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Step one of the search: the whole path below the folder, then with its
// leading components dropped one at a time.
std::string findBelow(const std::string& baseFolder, const std::vector<std::string>& parts)
{
    // For "x/y/clip.mov" this tries x/y/clip.mov, then y/clip.mov, then clip.mov below the folder.
    // The longest tail that exists wins, so a file still in its old subfolder is preferred to one
    // of the same name directly in the base folder.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string relative = parts[i];
        for (std::size_t k = i + 1; k < parts.size(); ++k)
            relative += "/" + parts[k];
        const std::string candidate = join(baseFolder, relative);
        if (exists(candidate))
            return candidate;
    }
    return {};
}

// A float product truncated to an int, held to the int range.
int truncated(float value)
{
    // Converting a float outside the int range is undefined, so both ends are caught first. As a
    // float 2147483647 rounds up to 2147483648, hence >= and not >.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The lowest int has no positive counterpart, and std::abs of it is undefined; it gives the
// highest int instead.
int absolute(int value)
{
    return value == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(value);
}

// A link to a folder is kept apart from a folder because the walk does not enter it: a link
// pointing back up would otherwise lead round in circles. File stands for the remaining kinds,
// broken links included.
enum class EntryKind { File, Folder, FolderLink };

struct Entry {
    std::string name;
    EntryKind kind;
};

// What a walk may still read: entries and time. Once spent, the walk stops.
class WalkBudget {
public:
    // The time runs from construction, on a clock that changes to the system time do not move. One
    // budget serves a whole walk, not one folder.
    WalkBudget()
        : deadline(std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(Ky3SubPaths::maxSeconds)))
    {
    }
    // One more entry read; false (and spent from then on) past the limits.
    bool take()
    {
        if (spentWhy != nullptr)
            return false;
        // The clock is read only at every 256th entry to keep the count cheap, so a walk of fewer
        // than 256 entries never runs out of time. The entry that reaches maxEntries exactly is
        // still allowed; the next one is not.
        if (++entries > Ky3SubPaths::maxEntries)
            spentWhy = "too many entries";
        else if ((entries & 255u) == 0 && std::chrono::steady_clock::now() > deadline)
            spentWhy = "out of time";
        return spentWhy == nullptr;
    }
    const char* spent() const { return spentWhy; }

private:
    std::chrono::steady_clock::time_point deadline;
    std::size_t entries = 0;
    const char* spentWhy = nullptr;
};

// The entries of a folder sorted by name, as many as the budget allows;
// false when it cannot be read.
bool listFolder(const std::string& folder, std::vector<Entry>& entries, WalkBudget& budget)
{
    // The deleter closes the folder on each way out, the break on a spent budget included.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return false;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        // Skipped before the budget is asked, so they cost nothing; walking them would lead back
        // to the same folder or its parent.
        if (name == "." || name == "..")
            continue;
        // A spent budget still returns true with the entries read so far. The caller has to ask
        // the budget whether the list was cut short.
        if (!budget.take())
            break;
        unsigned char type = item->d_type;
        const std::string full = join(folder, name);
        struct stat info {};
        // Some file systems do not give the type with the entry. lstat rather than stat, so that a
        // link is still seen as a link. If it fails, the entry ends up as a plain file.
        if (type == DT_UNKNOWN && ::lstat(full.c_str(), &info) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        EntryKind kind = EntryKind::File;
        if (type == DT_DIR)
            kind = EntryKind::Folder;
        else if (type == DT_LNK && isFolder(full))
            kind = EntryKind::FolderLink;
        entries.push_back({name, kind});
    }
    // readdir promises no order; sorting makes repeated walks of the same folders give the same
    // result. The comparison is by bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// A canvas pixel as a word of Qt's ARGB32 format (0xAARRGGBB, alpha not
// premultiplied): a canvas word is 0xRRGGBBAA, or already 0xAARRGGBB with the
// ARGB flag. Words, not bytes: the byte order in memory is the machine's.
inline uint32_t argbWordOf(uint32_t rgba)
{
    // 0x11223344 (red 11, green 22, blue 33, alpha 44) gives 0x00112233 | 0x44000000 = 0x44112233.
    return (rgba >> 8) | (rgba << 24);
}

} // namespace

// Four words at a time so that the compiler makes one vector operation of
// each four.
void Ky3Utility::canvasWordsToARGB32(const uint32_t* from, uint32_t* to, std::size_t count, bool argb)
{
    if (argb) {
        // Converting in place is allowed, and memcpy must not be given overlapping ranges. The
        // loops below are fine in place as well, since each word is read before it is written.
        if (from != to)
            std::memcpy(to, from, count * 4);
        return;
    }
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        to[x] = argbWordOf(from[x]);
        to[x + 1] = argbWordOf(from[x + 1]);
        to[x + 2] = argbWordOf(from[x + 2]);
        to[x + 3] = argbWordOf(from[x + 3]);
    }
    // The up to three words left over: of 10 words the loop above does 0 to 7 and this one 8 and
    // 9.
    for (; x < count; ++x)
        to[x] = argbWordOf(from[x]);
}

// Walks depth first with a stack of its own instead of recursion. Each entry's path relative to
// the base folder goes into list, and its place there is the number by which holders and unwalked
// refer to it. holders maps an entry's name to the folders it was seen in; unwalked holds folders
// whose contents were not read.
Ky3SubPaths::Ky3SubPaths(const std::string& baseFolder, Report report) : folder(baseFolder)
{
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Frame {
        std::string prefix;
        std::size_t position;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    WalkBudget budget;
    bool tooDeep = false;
    std::vector<Frame> stack(1, Frame{std::string(), none, {}});
    // The base folder itself cannot be read: nothing is listed and nothing is reported.
    if (!listFolder(folder, stack.back().entries, budget))
        return;
    while (!stack.empty() && budget.spent() == nullptr) {
        // Valid only until the stack changes, so it is taken anew on each round and not used after
        // a push or pop.
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry entry = top.entries[top.next++];
        const std::string relative = top.prefix.empty() ? entry.name : top.prefix + "/" + entry.name;
        const std::size_t position = list.size();
        list.push_back(relative);
        // Entries directly in the base folder get no holder, because findBelow has already tried
        // the bare name there.
        if (top.position != none)
            holders[entry.name].push_back(top.position);
        if (entry.kind == EntryKind::FolderLink) {
            unwalked.push_back(position);
        } else if (entry.kind == EntryKind::Folder) {
            // The depth of the folder's entries: one more than the folders
            // on the stack.
            if (stack.size() >= maxDepth) {
                // The folder itself stays listed but its contents are not read. Unlike a spent
                // budget this does not end the walk: its siblings are still visited.
                tooDeep = true;
                continue;
            }
            Frame inside{relative, position, {}};
            // A folder that cannot be listed may still let a file in it be reached by name, so it
            // is kept in unwalked for firstHolding to try.
            if (listFolder(join(folder, relative), inside.entries, budget))
                stack.push_back(std::move(inside));
            else
                unwalked.push_back(position);
        }
    }
    if (budget.spent() != nullptr || tooDeep) {
        complete = false;
        // The reasons are string literals, so the pointer stays good after the budget is gone. A
        // spent budget is named before the depth.
        stoppedBy = budget.spent() != nullptr ? budget.spent() : "too deep";
        // With ByCaller nothing is printed here; the caller does so through reportGivenUp once it
        // knows whether anything stayed missing.
        if (report == Report::Now) {
            std::fprintf(stderr, "Media search below %s gave up (%s): media further down are not found\n",
                         folder.c_str(), stoppedBy);
            std::fflush(stderr);
        }
    }
}

void Ky3SubPaths::reportGivenUp(std::size_t stillMissing) const
{
    // A walk cut short is not worth a line when every file was found anyway.
    if (complete || stillMissing == 0)
        return;
    std::fprintf(stderr, "Media search below %s gave up (%s): %zu media stay missing\n", folder.c_str(), stoppedBy,
                 stillMissing);
    std::fflush(stderr);
}

namespace {
// The walks made ahead that findPathesForDocument uses on this thread.
thread_local std::vector<const Ky3SubPaths*> walksAhead;
}  // namespace

// The shared pointer keeps the walk alive while the list holds its bare address. A null walk is
// accepted and registers nothing.
Ky3SubPaths::UseAhead::UseAhead(std::shared_ptr<const Ky3SubPaths> walk) : held(std::move(walk))
{
    if (held)
        walksAhead.push_back(held.get());
}

// Has to run on the thread that made the object, since the list belongs to the thread and the walk
// is looked up in it.
Ky3SubPaths::UseAhead::~UseAhead()
{
    if (held)
        walksAhead.erase(std::find(walksAhead.begin(), walksAhead.end(), held.get()));
}

const Ky3SubPaths* Ky3SubPaths::aheadFor(const std::string& folder)
{
    // The walk registered last is preferred. Folders are compared as text, so "/a" and "/a/" do
    // not match. The result is good only as long as its UseAhead lives.
    for (auto walk = walksAhead.rbegin(); walk != walksAhead.rend(); ++walk)
        if ((*walk)->folder == folder)
            return *walk;
    return nullptr;
}

std::string Ky3SubPaths::firstHolding(const std::string& name) const
{
    // An empty name would match the folder itself.
    if (name.empty())
        return {};
    // The walk never records these two names, so holders cannot answer for them and each listed
    // path is tried instead. A plain file drops out by itself, because "file/." does not exist.
    if (name == "." || name == "..") {
        for (const std::string& subPath : list) {
            const std::string candidate = join(join(folder, subPath), name);
            if (exists(candidate))
                return candidate;
        }
        return {};
    }
    // Lets held refer to a vector in both cases without copying one.
    static const std::vector<std::size_t> noHolders;
    const auto found = holders.find(name);
    const std::vector<std::size_t>& held = found != holders.end() ? found->second : noHolders;
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < held.size() || k < unwalked.size()) {
        const bool takeHeld = k == unwalked.size() || (i < held.size() && held[i] < unwalked[k]);
        const std::size_t position = takeHeld ? held[i++] : unwalked[k++];
        const std::string candidate = join(join(folder, list[position]), name);
        // Checked on disk in both cases: a recorded file may have gone since the walk, and for an
        // unwalked folder it was never known whether the name is there.
        if (exists(candidate))
            return candidate;
    }
    return {};
}

// Gives the largest size of the same proportions that fits the box, enlarging small sizes too.
// 1920 x 1080 in a 640 x 640 box: q is 0.5625, so the height is 360 and the width 640. 100 x 200
// in a 50 x 400 box: the height 400 gives width 200, which is too wide, so the width becomes 50
// and the height 2 x 50 = 100.
void Ky3Utility::newSizePreserveAspect(int boxWidth, int boxHeight, int& width, int& height)
{
    // Both ratios divide by one of these; a size with a zero side is left unchanged.
    if (width == 0 || height == 0)
        return;
    // A box given with negative sides counts by its extent.
    const int maxWidth = absolute(boxWidth);
    const int maxHeight = absolute(boxHeight);
    const float r = static_cast<float>(width) / static_cast<float>(height);
    const float q = static_cast<float>(height) / static_cast<float>(width);
    if (width <= height) {
        width = truncated(r * static_cast<float>(maxHeight));
        height = maxHeight;
        if (maxWidth < width) {
            height = truncated(q * static_cast<float>(maxWidth));
            width = maxWidth;
        }
    } else {
        height = truncated(q * static_cast<float>(maxWidth));
        width = maxWidth;
        if (maxHeight < height) {
            width = truncated(r * static_cast<float>(maxHeight));
            height = maxHeight;
        }
    }
}

std::string Ky3Utility::findMediaPath(const std::string& baseFolder, const std::string& path,
                                      const std::vector<std::string>& subPaths)
{
    const std::vector<std::string> parts = components(path);
    if (parts.empty())
        return {};
    std::string found = findBelow(baseFolder, parts);
    if (!found.empty())
        return found;
    // Only the file name is looked for here, in the order the caller gave the subfolders.
    for (const std::string& subPath : subPaths) {
        const std::string candidate = join(join(baseFolder, subPath), parts.back());
        if (exists(candidate))
            return candidate;
    }
    return {};
}

std::string Ky3Utility::findMediaPath(const std::string& baseFolder, const std::string& path,
                                      const Ky3SubPaths& subPaths)
{
    const std::vector<std::string> parts = components(path);
    if (parts.empty())
        return {};
    const std::string found = findBelow(baseFolder, parts);
    // Same search as above, but the walk's index by name spares trying each subfolder on disk.
    return found.empty() ? subPaths.firstHolding(parts.back()) : found;
}

std::vector<std::string> Ky3Utility::findMovedFiles(const std::string& baseFolder,
                                                    const std::vector<std::string>& paths)
{
    // Gets one entry per given path in the same order, empty where nothing was found, so callers
    // can match them by index.
    std::vector<std::string> found;
    std::optional<Ky3SubPaths> walked;
    std::size_t stillMissing = 0;
    for (const std::string& path : paths) {
        const std::vector<std::string> parts = components(path);
        std::string at = parts.empty() ? std::string() : findBelow(baseFolder, parts);
        if (at.empty() && !parts.empty()) {
            // Walked at the first path that findBelow cannot settle, then reused for the rest.
            // When each path is found directly, no folder is walked at all.
            if (!walked)
                walked.emplace(baseFolder, Ky3SubPaths::Report::ByCaller);
            at = walked->firstHolding(parts.back());
        }
        stillMissing += at.empty() ? 1 : 0;
        found.push_back(std::move(at));
    }
    if (walked)
        walked->reportGivenUp(stillMissing);
    return found;
}

std::string Ky3Utility::mediaFolderOf(const std::string& documentPath)
{
    // A folder, or a path that does not exist, is taken as the media folder itself.
    if (!exists(documentPath) || isFolder(documentPath))
        return documentPath;
    const std::size_t slash = documentPath.rfind('/');
    // "/a/show" gives "/a" and "show" gives ".". For "/show" the slash is at 0, and keeping at
    // least one character gives "/" rather than an empty path.
    return slash == std::string::npos ? std::string(".") : documentPath.substr(0, std::max<std::size_t>(slash, 1));
}

// Returns false when a media it looked at stays missing; changed tells whether a path was
// rewritten. Media skipped by onlyMissing or setNames do not affect the result.
bool Ky3Utility::findPathesForDocument(Ky3PureDocument* document, const std::string& documentPath,
                                       bool onlyMissing, bool* changed,
                                       const std::vector<PexaUniString>* setNames)
{
    if (changed != nullptr)
        *changed = false;
    if (document == nullptr)
        return true;
    const std::string baseFolder = mediaFolderOf(documentPath);
    bool allFound = true;
    // Made at the first search (or made ahead) and used for every media
    // after it; a walk of its own says at the end how many stay missing.
    std::optional<Ky3SubPaths> walked;
    const Ky3SubPaths* subPaths = nullptr;
    std::size_t stillMissing = 0;
    // The list is owned here and freed at the end; the scenes in it are not.
    const std::unique_ptr<std::vector<Ky3PureScene*>> scenes(document->generateFlatSceneList());
    for (Ky3PureScene* scene : *scenes) {
        for (Ky3PureMediaSet* set : scene->mediaSets) {
            if (setNames != nullptr && std::find(setNames->begin(), setNames->end(), set->name) == setNames->end())
                continue;
            for (Ky3PureAbstractMedia* media : set->medias) {
                if (onlyMissing && !media->missing)
                    continue;
                if (media->path.length == 0) {
                    // Not counted in stillMissing: without a name no walk could have found it,
                    // however complete.
                    media->missing = true;
                    allFound = false;
                    continue;
                }
                std::string path = uniStringToPath(media->path);
                // A relative path (a packed document's) is relative to the bundle, not to the
                // folder the program was started in.
                if (path[0] != '/') {
                    const std::string bundle = PexaFilePath::bundle_path();
                    if (!bundle.empty() && exists(bundle + "/" + path)) {
                        path = bundle + "/" + path;
                        media->path = pathToUniString(path);
                        if (changed != nullptr)
                            *changed = true;
                    }
                }
                // A relative path that the bundle does not have is searched for even if it happens
                // to exist below the working folder.
                if (path[0] == '/' && exists(path)) {
                    media->missing = false;
                    continue;
                }
                // Set before the search, so it stands when the search finds nothing.
                media->missing = true;
                // A walk made ahead is used first; otherwise one is made now and kept for the
                // remaining media. A document whose files are all in place costs no walk.
                if (subPaths == nullptr)
                    subPaths = Ky3SubPaths::aheadFor(baseFolder);
                if (subPaths == nullptr)
                    subPaths = &walked.emplace(baseFolder, Ky3SubPaths::Report::ByCaller);
                const std::string found = findMediaPath(baseFolder, path, *subPaths);
                if (found.empty()) {
                    allFound = false;
                    ++stillMissing;
                    continue;
                }
                media->path = pathToUniString(found);
                // findFileType needs an existing file, so the type can be worked out only now that
                // one is found.
                media->type = findFileType(found);
                media->missing = false;
                if (changed != nullptr)
                    *changed = true;
            }
        }
    }
    if (walked)
        walked->reportGivenUp(stillMissing);
    return allFound;
}

int Ky3Utility::findFileType(const std::string& path)
{
    // A file that is not there is unknown, whatever its extension says. For one that is, a known
    // extension decides before the content is looked at.
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return ky3_MediaUnknown;
    // A folder of images plays as a movie.
    if (S_ISDIR(info.st_mode))
        return ky3_MediaMovie;

    static const struct {
        const char* extension;
        int type;
    } byExtension[] = {
        {"tiff", ky3_MediaImage}, {"gif", ky3_MediaImage}, {"jpg", ky3_MediaImage},  {"jpeg", ky3_MediaImage},
        {"pdf", ky3_MediaImage},  {"psd", ky3_MediaImage}, {"eps", ky3_MediaImage},  {"png", ky3_MediaImage},
        {"bmp", ky3_MediaImage},  {"wav", ky3_MediaSound}, {"snd", ky3_MediaSound},  {"mp3", ky3_MediaSound},
        {"aiff", ky3_MediaSound}, {"aif", ky3_MediaSound}, {"avi", ky3_MediaMovie},  {"mov", ky3_MediaMovie},
        {"mpg", ky3_MediaMovie},  {"mpeg", ky3_MediaMovie}, {"mp4", ky3_MediaMovie}, {"m4v", ky3_MediaMovie},
        {"divx", ky3_MediaMovie}, {"swf", ky3_MediaFlash}, {"qtz", ky3_MediaMovie},  {"dxf", ky3_MediaShape},
        {"xsi", ky3_MediaShape},  {"ase", ky3_MediaShape},
    };
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at the start marks a hidden file, not an extension: ".mov" goes on to the content
    // check, while "a.b.MOV" gives "mov".
    if (dot != std::string::npos && dot > 0) {
        std::string extension = name.substr(dot + 1);
        // Only A to Z are lowered, independent of the locale; the table holds lower case.
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        for (const auto& entry : byExtension)
            if (extension == entry.extension)
                return entry.type;
    }

    // Files here carry no type code: the media runtime probes the content.
    const Ky3MediaImportTypes& lists = Ky3MediaImportTypes::get();
    const std::string type = lists.fileTypeOf(path);
    if (type.empty())
        return ky3_MediaUnknown;
    const auto holds = [&type](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), type) != list.end();
    };
    // A type in both lists counts as an image. Sound, flash and shape are recognised by extension
    // only, never by this check.
    if (holds(lists.imageImportTypes()))
        return ky3_MediaImage;
    if (holds(lists.movieImportTypes()))
        return ky3_MediaMovie;
    return ky3_MediaUnknown;
}

// The path is not looked at: the answer is 0 for each file.
uint32_t Ky3Utility::pathToOSType(const std::string&)
{
    return 0;
}

QImage Ky3Utility::generateNSImageFromCanvas(PexaCanvas* canvas)
{
    if (canvas == nullptr)
        return QImage();
    QImage image;
    canvas->lock(1);
    // A canvas without pixels in memory leaves the image null, and the unlock below is still
    // reached.
    if (canvas->pixels != nullptr && canvas->width > 0 && canvas->height > 0) {
        image = QImage(canvas->width, canvas->height, QImage::Format_ARGB32);
        const bool argb = canvas->is_argb();
        // Row by row, because a canvas row can be longer in memory than its width. An image that
        // could not be allocated is null and ends the loop before its rows are touched.
        for (int y = 0; y < canvas->height && !image.isNull(); ++y)
            canvasWordsToARGB32(canvas->pixels + static_cast<std::size_t>(y) * canvas->row_pixels,
                                reinterpret_cast<uint32_t*>(image.scanLine(y)), canvas->width, argb);
    }
    canvas->unlock();
    return image;
}

void Ky3Utility::drawCanvasToCurrentGraphicsContext(PexaCanvas* canvas, float x, float y)
{
    QPainter* painter = currentPainter;
    // Checked before the conversion, so that no image is made when there is nothing to draw on.
    if (painter == nullptr || !painter->isActive())
        return;
    const QImage image = generateNSImageFromCanvas(canvas);
    if (!image.isNull())
        painter->drawImage(QPointF(x, y), image);
}

bool Ky3Utility::pathToFSSpec(const std::string& path, PexaFileSpec& spec)
{
    // On failure spec keeps what it held.
    if (!exists(path))
        return false;
    spec = PexaFileSpec::from_path(path);
    return true;
}

bool Ky3Utility::newFilePathToFSSpec(const std::string& path, PexaFileSpec& spec)
{
    if (path.empty())
        return false;
    PexaFileSpec made = PexaFileSpec::from_path(path);
    // For a file about to be written: the file need not exist, but its folder must. The result is
    // built aside so that spec changes only on success.
    if (!isFolder(made.folder))
        return false;
    spec = std::move(made);
    return true;
}

bool Ky3Utility::unipathToFilePath(const std::string& path, PexaFilePath& filePath)
{
    PexaFileSpec spec;
    if (!pathToFSSpec(path, spec))
        return false;
    filePath.retarget->file = std::move(spec);
    // The alternate belonged to the former target, so it is cleared together with the change of
    // file.
    filePath.retarget->alternate_valid = false;
    filePath.retarget->alternate = PexaFileSpec();
    return true;
}

std::string Ky3Utility::uniStringToPath(const PexaUniString& path)
{
    return Ky3PlayerTools::convertUniString(path);
}

PexaUniString Ky3Utility::pathToUniString(const std::string& path)
{
    // Passed as a C string, so the text ends at its first zero byte.
    return Ky3PlayerTools::convertToUniString(path.c_str());
}

PexaUniString Ky3Utility::NSStringToUniString(const std::string& text)
{
    // Asks for bytes that are not valid UTF-8 to be replaced.
    return Ky3PurePythonRuntime::utf8ToUni(text, Ky3PurePythonRuntime::InvalidByte::replacement);
}

// Remembers the painter set before, so these objects can be nested; they must end in reverse
// order, on the thread that made them.
Ky3CurrentPainter::Ky3CurrentPainter(QPainter* painter) : previous(currentPainter)
{
    currentPainter = painter;
}

Ky3CurrentPainter::~Ky3CurrentPainter()
{
    currentPainter = previous;
}

// Null when no painter is set on the calling thread.
QPainter* Ky3CurrentPainter::get()
{
    return currentPainter;
}
