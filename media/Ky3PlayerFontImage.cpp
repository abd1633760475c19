/*
 * Draws and measures text with glyph cells taken from an image media, one glyph for each byte of
 * the converted text. A font goes from undefined to usable through define, which fetches and waits
 * for the media, then holdMedia, which ties its canvas to the font; releaseMedia takes it back to
 * undefined. The media's use count and the lock on its canvas are taken and given back as a pair,
 * also for copies made by duplicate. One lock shared by all fonts guards this state, and methods
 * that hold it call others that take it again.
 */
#include "Ky3PlayerFontImage.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "PexaCanvas.h"

namespace {

// Holds the class lock for the life of the guard.
class ClassLockHold {
public:
    ClassLockHold() { Ky3PlayerFontImage::classLock().lock(); }
    ~ClassLockHold() { Ky3PlayerFontImage::classLock().unlock(); }
    ClassLockHold(const ClassLockHold&) = delete;
    ClassLockHold& operator=(const ClassLockHold&) = delete;
};

// Lets the class lock go, held once, for the life of the guard.
class ClassLockLetGo {
public:
    // Opens the lock fully only when the calling thread holds it exactly once; one hold more
    // further up the stack and other threads stay shut out during the wait.
    ClassLockLetGo() { Ky3PlayerFontImage::classLock().unlock(); }
    ~ClassLockLetGo() { Ky3PlayerFontImage::classLock().lock(); }
    ClassLockLetGo(const ClassLockLetGo&) = delete;
    ClassLockLetGo& operator=(const ClassLockLetGo&) = delete;
};

}  // namespace

Ky3Lock& Ky3PlayerFontImage::classLock()
{
    // True makes the lock recursive, which the destructor needs: it holds the lock while
    // releaseMedia takes it again.
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerFontImage::Ky3PlayerFontImage()
{
    // Builds the static lock before this constructor ends, so that a font of static duration is
    // destroyed before the lock its destructor uses.
    classLock();
}

Ky3PlayerFontImage::~Ky3PlayerFontImage()
{
    ClassLockHold hold;
    releaseMedia();
}

Ky3PlayerMediaBase* Ky3PlayerFontImage::getMedia()
{
    ClassLockHold hold;
    return media;
}

void Ky3PlayerFontImage::releaseMedia()
{
    ClassLockHold hold;
    if (media == nullptr)
        return;
    // The canvas comes from the media, so its lock and the pointer to it go first, while the use
    // count still keeps the media.
    if (font_canvas != nullptr)
        font_canvas->unlock();
    set_font_canvas(nullptr);
    Ky3PlayerMediaBase* given = media;
    media = nullptr;
    given->unlock(false);
}

void Ky3PlayerFontImage::holdMedia(Ky3PlayerMediaBase* newMedia, PexaCanvas* glyphs, int cellWidth, int cellHeight,
                                   int rowStride, int spaceWidth, int letterSpacing)
{
    ClassLockHold hold;
    // Another thread may have defined this font while define waited without the lock; what it left
    // is given back here.
    releaseMedia();
    if (newMedia == nullptr || glyphs == nullptr)
        return;
    media = newMedia;
    glyphs->lock(3);
    set_font_canvas(glyphs, cellWidth, cellHeight, rowStride);
    proportional = true;
    create_proportional_tab();
    space_width = spaceWidth;
    letter_spacing = letterSpacing;
}

void Ky3PlayerFontImage::define(Ky3PureAbstractMedia* stored, int cellWidth, int cellHeight, int rowStride,
                                int spaceWidth, int letterSpacing)
{
    ClassLockHold hold;
    releaseMedia();
    Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
    if (stored == nullptr || stored->type != ky3_MediaImage || manager == nullptr)
        return;
    Ky3PlayerMediaBase* loaded = manager->getMedia(stored);
    if (loaded == nullptr)
        return;
    {
        // The image loads on another thread, which may draw with bitmap
        // fonts meanwhile.
        ClassLockLetGo wait;
        // The use count taken by getMedia keeps the media during the wait. The guard ends with
        // this block, so the canvas is read under the lock again.
        loaded->waitReady();
    }
    PexaCanvas* glyphs = loaded->hasImageLoader() ? loaded->getImageCanvas() : nullptr;
    if (glyphs == nullptr) {
        loaded->unlock(false);
        return;
    }
    holdMedia(loaded, glyphs, cellWidth, cellHeight, rowStride, spaceWidth, letterSpacing);
}

void Ky3PlayerFontImage::setCharacterOrder(const PexaUniString& characters)
{
    // Codes beyond the translation table (a character outside the first
    // 1024, a zero that would end the list early) hold their glyph's place
    // without a character.
    constexpr unsigned short noCharacter = 0xFFFF;
    std::vector<unsigned short> order;
    order.reserve(static_cast<size_t>(characters.length) + 1);
    for (int i = 0; i < characters.length; ++i) {
        const unsigned short unit = characters.ustring[i];
        // A pair takes two units but one glyph place: the units 0x41, 0xD83D, 0xDE00, 0x42 give
        // the entries 0x41, 0xFFFF, 0x42 and the closing 0.
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < characters.length &&
                          characters.ustring[i + 1] >= 0xDC00 && characters.ustring[i + 1] < 0xE000;
        if (pair)
            ++i;
        order.push_back(pair || unit == 0 ? noCharacter : unit);
    }
    order.push_back(0);
    ClassLockHold hold;
    set_inverse_table(order.data());
}

void Ky3PlayerFontImage::drawString(const PexaUniString& text, PexaCanvas* canvas, long x, long y)
{
    ClassLockHold hold;
    if (font_canvas == nullptr || canvas == nullptr)
        return;
    draw_string(Ky3PlayerTools::convertUniString(text), canvas, x, y, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
}

void Ky3PlayerFontImage::stringPixFrame(const PexaUniString& text, float& width, float& height)
{
    ClassLockHold hold;
    width = 0.0f;
    height = 0.0f;
    if (font_canvas == nullptr)
        return;
    width = static_cast<float>(get_text_length(Ky3PlayerTools::convertUniString(text)));
    height = static_cast<float>(cell_height);
}

void Ky3PlayerFontImage::stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, bool, ky3_TextAlignement)
{
    ClassLockHold hold;
    if (font_canvas == nullptr || canvas == nullptr)
        return;
    const std::string bytes = Ky3PlayerTools::convertUniString(text);
    const long width = get_text_length(bytes);
    const long height = cell_height;
    // Empty text or a cell without height has no canvas size to create, so the old picture is
    // purged instead of left standing.
    if (width < 1 || height < 1) {
        canvas->purge();
        return;
    }
    if (canvas->width != width || canvas->height != height) {
        canvas->create(width, height, nullptr, 1);
        if (canvas->width != width || canvas->height != height)
            return;
    }
    canvas->lock(2);
    if (canvas->pixels != nullptr) {
        // Clears whole rows at four bytes a pixel, padding included: 64 row pixels and 16 rows
        // make 4096 bytes.
        std::memset(canvas->pixels, 0, static_cast<size_t>(canvas->row_pixels) * canvas->height * 4);
        draw_string(bytes, canvas, 0, 0, pxt_One, pxt_Zero);
    }
    canvas->unlock();
}

Ky3PlayerFontImage* Ky3PlayerFontImage::duplicate()
{
    ClassLockHold hold;
    auto* copy = new Ky3PlayerFontImage();
    if (font_canvas == nullptr)
        return copy;
    if (media != nullptr) {
        // The copy gets its own use count and canvas lock, since its releaseMedia gives back both.
        media->lock();
        font_canvas->lock(3);
        copy->media = media;
    }
    copy->set_font_canvas(font_canvas, cell_width, cell_height, pitch);
    copy->proportional = proportional;
    // The table is passed as shorts, two for each entry: 95 entries are 190 shorts.
    if (proportional_table != nullptr && proportional_count > 0)
        copy->set_proportional_tab(reinterpret_cast<const short*>(proportional_table),
                                   static_cast<short>(proportional_count * 2));
    copy->space_width = space_width;
    copy->letter_spacing = letter_spacing;
    // Captions measure with this font and draw with the copy: both must
    // read characters the same way.
    copy->copy_character_order(*this);
    return copy;
}
