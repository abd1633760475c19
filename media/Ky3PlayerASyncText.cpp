/*
 * Passes text drawing from the captions' side to the text thread through a map of entries, one per
 * client. newTextCanvas fills an entry, spendTime moves its fonts out, draws without the lock and
 * puts the canvas back if the request is still the latest, and lockAndReturnCanvas and unlock form
 * a pair around taking it. Where a method uses a lock guard, objects to delete are moved into
 * locals declared before it, so that they die after the lock is released.
 */
#include "Ky3PlayerASyncText.h"

#include "Ky3PlayerFont.h"
#include "Ky3PlayerFontImage.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaCanvas.h"

// The result canvases take the pixel order of the canvas representations
// that show them (ARGB words, rectangle textures).
namespace {
constexpr unsigned long resultCanvasFlags = pxc_CanvasRectangleTexture | pxc_CanvasARGB;

std::unique_ptr<Ky3PlayerASyncText>& sharedService()
{
    static std::unique_ptr<Ky3PlayerASyncText> service;
    return service;
}
}  // namespace

// One client's request and its outcome. With a font set it waits to be drawn, with neither font
// nor result it is being drawn, and with a result it waits to be taken.
struct Ky3PlayerASyncText::Waiting {
    PexaUniString text;
    std::unique_ptr<Ky3PlayerFontImage> imageFont;
    std::unique_ptr<Ky3PlayerFont> systemFont;
    int request = 0;
    bool antialias = false;
    ky3_TextAlignement alignment = ky3_TextAlignLeft;
    std::unique_ptr<PexaCanvas> result;
};

Ky3PlayerASyncText::Ky3PlayerASyncText() = default;
Ky3PlayerASyncText::~Ky3PlayerASyncText() = default;

void Ky3PlayerASyncText::init()
{
    sharedService() = std::make_unique<Ky3PlayerASyncText>();
    install(sharedService().get());
}

void Ky3PlayerASyncText::cleanup()
{
    // A service someone else installed meanwhile stays; this one is uninstalled before it is
    // deleted, so that get() no longer returns it by then.
    if (get() == sharedService().get())
        install(nullptr);
    sharedService().reset();
}

Ky3PlayerASyncText* Ky3PlayerASyncText::shared()
{
    return sharedService().get();
}

int Ky3PlayerASyncText::newClientIdentifier()
{
    return ++lastClient;
}

Ky3PlayerASyncText::ImageFonts Ky3PlayerASyncText::takeHandedBack()
{
    ImageFonts taken;
    taken.swap(handedBack);
    return taken;
}

void Ky3PlayerASyncText::deleteClientIdentifier(int client)
{
    ImageFonts done;
    std::unique_ptr<Waiting> gone;
    std::lock_guard<std::recursive_mutex> hold(lock);
    done = takeHandedBack();
    // A drawing under way for this client finds no entry when it ends and drops its canvas.
    auto found = waiting.find(client);
    if (found != waiting.end()) {
        gone = std::move(found->second);
        waiting.erase(found);
    }
}

void Ky3PlayerASyncText::newTextCanvas(int client, const PexaUniString& text, PyObject* fontObject, bool imageFont,
                                       bool antialias, ky3_TextAlignement alignment)
{
    const Ky3PyAbstractClass* fontClass = Ky3PyInit::findClass(imageFont ? "Ky3FontImage" : "Ky3Font");
    // Without a native font the call ends here, and an earlier request of the client stays as it
    // was.
    void* native = fontClass != nullptr ? fontClass->py2cpp_object(fontObject) : nullptr;
    if (native == nullptr)
        return;
    std::unique_ptr<Ky3PlayerFont> systemCopy;
    std::unique_ptr<Ky3PlayerFontImage> imageCopy;
    if (imageFont) {
        // The copy is made on the requesting thread, while the interpreter lock still keeps the
        // script's font object steady.
        imageCopy.reset(static_cast<Ky3PlayerFontImage*>(native)->duplicate());
    } else {
        systemCopy = std::make_unique<Ky3PlayerFont>();
        static_cast<Ky3PlayerFont*>(native)->copyTo(systemCopy.get());
    }
    newTextCanvas(client, text, std::move(systemCopy), std::move(imageCopy), antialias, alignment);
}

void Ky3PlayerASyncText::newTextCanvas(int client, const PexaUniString& text,
                                       std::unique_ptr<Ky3PlayerFont> systemFont,
                                       std::unique_ptr<Ky3PlayerFontImage> imageFont, bool antialias,
                                       ky3_TextAlignement alignment)
{
    // An entry with no font would look like one being drawn, and spendTime would skip it for good.
    if (systemFont == nullptr && imageFont == nullptr)
        return;
    // Declared before the hold: what the entry let go of is deleted after
    // the lock.
    ImageFonts done;
    std::unique_ptr<Ky3PlayerFont> oldSystemFont;
    std::lock_guard<std::recursive_mutex> hold(lock);
    done = takeHandedBack();
    std::unique_ptr<Waiting>& entry = waiting[client];
    if (entry == nullptr)
        entry = std::make_unique<Waiting>();
    entry->result.reset();
    // If request 4 is being drawn, the count becomes 5 and spendTime throws the canvas of 4 away.
    ++entry->request;
    entry->text = text;
    oldSystemFont = std::move(entry->systemFont);
    done.push_back(std::move(entry->imageFont));
    entry->systemFont = std::move(systemFont);
    entry->imageFont = std::move(imageFont);
    entry->antialias = antialias;
    entry->alignment = alignment;
}

PexaCanvas* Ky3PlayerASyncText::lockAndReturnCanvas(int client)
{
    // No guard object, because on success the lock must stay held after the return until unlock
    // gives it up. A null return has already released it, so unlock must not follow.
    lock.lock();
    auto found = waiting.find(client);
    if (found != waiting.end() && found->second->result != nullptr)
        return found->second->result.get();
    ImageFonts done = takeHandedBack();
    lock.unlock();
    return nullptr;
}

void Ky3PlayerASyncText::unlock(int client, bool consumed)
{
    ImageFonts done = takeHandedBack();
    std::unique_ptr<Waiting> gone;
    auto found = waiting.find(client);
    if (found != waiting.end()) {
        // The caller that consumed the canvas owns it now, so it is released without being
        // deleted; otherwise it goes with the entry.
        if (consumed)
            static_cast<void>(found->second->result.release());
        gone = std::move(found->second);
        waiting.erase(found);
    }
    lock.unlock();
}

void Ky3PlayerASyncText::spendTime()
{
    for (;;) {
        int client = 0, request = 0;
        PexaUniString text;
        std::unique_ptr<Ky3PlayerFont> systemFont;
        std::unique_ptr<Ky3PlayerFontImage> imageFont;
        bool antialias = false;
        ky3_TextAlignement alignment = ky3_TextAlignLeft;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            // The first entry without result; one whose fonts are being
            // drawn has none left and waits for a new request.
            auto pending = waiting.begin();
            while (pending != waiting.end() &&
                   (pending->second->result != nullptr ||
                    (pending->second->systemFont == nullptr && pending->second->imageFont == nullptr)))
                ++pending;
            if (pending == waiting.end())
                return;
            client = pending->first;
            Waiting& entry = *pending->second;
            text = entry.text;
            // Moving the fonts out marks the entry as being drawn and lets the drawing go on
            // without the lock.
            systemFont = std::move(entry.systemFont);
            imageFont = std::move(entry.imageFont);
            antialias = entry.antialias;
            alignment = entry.alignment;
            request = entry.request;
        }
        auto canvas = std::make_unique<PexaCanvas>();
        canvas->set_flags(resultCanvasFlags);
        if (imageFont != nullptr)
            imageFont->stringToCanvas(text, canvas.get(), antialias, alignment);
        else
            systemFont->stringToCanvas(text, canvas.get(), antialias, alignment);
        systemFont.reset();
        // The guard is declared after canvas, so a canvas that was overtaken is deleted once the
        // lock is free.
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (imageFont != nullptr)
            handedBack.push_back(std::move(imageFont));
        auto entry = waiting.find(client);
        if (entry != waiting.end() && entry->second->request == request)
            entry->second->result = std::move(canvas);
    }
}

size_t Ky3PlayerASyncText::entryCount()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return waiting.size();
}
