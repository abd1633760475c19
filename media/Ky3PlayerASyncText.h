// The text service: captions post requests (text, font, antialiasing,
// alignment) under a client number from the render thread, the text thread
// draws them (spendTime) and the captions take the finished canvases on a
// later frame.
//
// Each client has at most one entry: a new request replaces the pending one
// and drops a result not yet taken, so only a client's latest request is
// drawn; a result that a newer request or the removal of the client
// overtook while it was drawn is dropped. Requests are drawn with private
// copies of the fonts, so the text thread never touches the scripts' font
// objects. A bitmap font's copy holds the font's image media, whose locks
// belong to the render thread: the text thread hands the copy back with its
// result, and the render side's calls (a new request, taking a result, the
// removal of a client) delete the copies handed back, outside the lock. One
// recursive lock guards the entries; it is never held while drawing, and
// lockAndReturnCanvas keeps it until unlock, so that the text thread cannot
// replace a canvas the caller is looking at.
//
// The media runtime installs one service (Ky3PlayerASyncTextBase::install)
// at launch; the text thread runs spendTime at its rate.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Ky3PlayerASyncTextBase.h"

class Ky3PlayerFont;
class Ky3PlayerFontImage;

class Ky3PlayerASyncText : public Ky3PlayerASyncTextBase {
public:
    Ky3PlayerASyncText();
    ~Ky3PlayerASyncText() override;

    // The service of the running player, made and installed by init and
    // removed and deleted by cleanup (launch and termination).
    static void init();
    static void cleanup();
    static Ky3PlayerASyncText* shared();

    // One more than the last number given; the first is 1 (render thread).
    int newClientIdentifier() override;
    void deleteClientIdentifier(int client) override;
    // fontObject must be a live "Ky3FontImage" object when imageFont, else a
    // live "Ky3Font" object (interpreter lock held); otherwise the request
    // is not made.
    void newTextCanvas(int client, const PexaUniString& text, PyObject* fontObject, bool imageFont, bool antialias,
                       ky3_TextAlignement alignment) override;
    // The same with a font copy made by the caller (taken over).
    void newTextCanvas(int client, const PexaUniString& text, std::unique_ptr<Ky3PlayerFont> systemFont,
                       std::unique_ptr<Ky3PlayerFontImage> imageFont, bool antialias, ky3_TextAlignement alignment);
    PexaCanvas* lockAndReturnCanvas(int client) override;
    void unlock(int client, bool consumed) override;

    // Draws the pending requests one at a time, in ascending client
    // number, until none is left (text thread).
    void spendTime();

    // The number of clients with an entry (tests).
    size_t entryCount();

private:
    struct Waiting;
    using ImageFonts = std::vector<std::unique_ptr<Ky3PlayerFontImage>>;
    // Under the lock: the bitmap-font copies handed back, for the caller to
    // delete once it let the lock go.
    ImageFonts takeHandedBack();

    std::recursive_mutex lock;
    std::map<int, std::unique_ptr<Waiting>> waiting;
    // Copies the text thread drew with, waiting for the render side.
    ImageFonts handedBack;
    int lastClient = 0;
};
