#include "Ky3PlayerFontImage.h"

#include <cstring>
#include <mutex>

#include "Ky3Lock.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerTools.h"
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

}  // namespace

Ky3Lock& Ky3PlayerFontImage::classLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerFontImage::Ky3PlayerFontImage()
{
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
        media->lock();
        font_canvas->lock(3);
        copy->media = media;
    }
    copy->set_font_canvas(font_canvas, cell_width, cell_height, pitch);
    copy->proportional = proportional;
    if (proportional_table != nullptr && proportional_count > 0)
        copy->set_proportional_tab(reinterpret_cast<const short*>(proportional_table),
                                   static_cast<short>(proportional_count * 2));
    copy->space_width = space_width;
    copy->letter_spacing = letter_spacing;
    return copy;
}
