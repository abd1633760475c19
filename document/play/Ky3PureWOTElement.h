// What every transformer kind shares: it is a scene element (what the world
// object draws in place of its representation's element) and a transformer,
// in that order of bases, and it draws its source representation's current
// image in another shape.
//
// The shared rules the kinds follow in render_geometry:
//  - render rejection: nothing is drawn while the element is hidden or has no
//    source; in a pick pass nothing is drawn under pxelemf_DisablePicking;
//  - the surface drawing state (beginSurfaceDrawing), once the source and its
//    surface are known: the whole transformer is one pick target (id 1), the
//    model matrix, no lighting, the source's blending, flat filled quads
//    without face culling; it answers the source's modulate and additive
//    colours;
//  - the pick report (reportPick), last: one result of type 1 naming the
//    world object (the element's meta owner, else the element) with one
//    sub-result from the first hit, or nothing without a hit.
//
// Parameters arrive from scripts as one dictionary with upper-case keys. A
// kind lists its keys in a table of Ky3WOTParameter and reads the dictionary
// with readParameters: anything that is not a dictionary (or of a dictionary
// subtype) is ignored; the entries are walked in the interpreter's order and
// each is applied at once, so later entries see earlier ones; a key outside
// the table, a key that is not text and a value that does not convert are
// skipped without a message, change nothing and leave no script error set.
//
// Both bases declare update_logic(float); this class overrides it for both
// with nothing, and a kind that animates overrides it again (the periodical
// pass calls it with the milliseconds of the last tick).
//
// Render thread only; readParameters needs the interpreter lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Ky3PureWorldObjectTransformer.h"
#include "PexaARGBColor.h"
#include "PexaElement.h"

class PexaPickRequest;

// How a parameter's value converts: integer (the interpreter's int(), no
// text; saturated to 32 bits), real (its float(); integers accepted), flag
// (an integer, true when not 0), keyword (a text that must be one of the
// entry's words).
enum class Ky3WOTParameterKind { integer, real, flag, keyword };

struct Ky3WOTParameterValue {
    int32_t integer = 0;
    double real = 0.0;
    bool flag = false;
    // Keywords: the position of the word in the entry's list.
    int keyword = -1;
};

// One key of a kind's table: its text, how its value converts, what it does
// (at once) and, for a keyword key, its words.
template <class Kind>
struct Ky3WOTParameter {
    using Apply = void (*)(Kind& self, const Ky3WOTParameterValue& value);

    Ky3WOTParameter(const char* key, Ky3WOTParameterKind kind, Apply apply, std::vector<std::string> keywords = {})
        : key(key), kind(kind), apply(apply), keywords(std::move(keywords))
    {
    }

    const char* key;
    Ky3WOTParameterKind kind;
    Apply apply;
    std::vector<std::string> keywords;
};

class Ky3PureWOTElement : public PexaElement, public Ky3PureWorldObjectTransformer {
public:
    Ky3PureWOTElement() = default;
    ~Ky3PureWOTElement() override = default;

    void update_logic(float) override {}

    // Takes the representation as its source and answers itself.
    PexaElement* getElement(Ky3PureWorldObjectRepresentation* representation) override;
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;

    // The dictionary reader of every kind (see above).
    template <class Kind>
    static void readParameters(PyObject* dictionary, Kind& self, const std::vector<Ky3WOTParameter<Kind>>& table)
    {
        walkParameters(dictionary, [&](const std::string& key, PyObject* value) {
            for (const Ky3WOTParameter<Kind>& parameter : table) {
                if (key != parameter.key)
                    continue;
                Ky3WOTParameterValue converted;
                if (convertParameter(value, parameter.kind, parameter.keywords, converted))
                    parameter.apply(self, converted);
                return;
            }
        });
    }

    // The representation drawn, set by getElement; not owned.
    Ky3PureWorldObjectRepresentation* source = nullptr;

protected:
    // The drawing state of the source's surface (see above); answers the pick
    // request of a pick pass (picking started) or null. Needs a source.
    PexaPickRequest* beginSurfaceDrawing(PexaRendererInterface* renderer, PexaMatrix_4x4& model,
                                         PexaFARGBColor& modulate, PexaFARGBColor& additive);
    // Ends the picking begun by beginSurfaceDrawing and reports the first hit.
    void reportPick(PexaRendererInterface* renderer, PexaPickRequest* pick);

private:
    // Hands visit the text of each key and its value, for a dictionary only.
    static void walkParameters(PyObject* dictionary, const std::function<void(const std::string&, PyObject*)>& visit);
    // False when the value does not convert (no script error is left set).
    static bool convertParameter(PyObject* value, Ky3WOTParameterKind kind, const std::vector<std::string>& keywords,
                                 Ky3WOTParameterValue& out);
};
