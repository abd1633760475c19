#include "PexaMetaElement.h"

#include "Pexa3DShape.h"
#include "PexaSceneStream.h"

PexaMetaElement::~PexaMetaElement()
{
    db_update();
    set_element(nullptr);
}

unsigned long PexaMetaElement::db_get_type() const
{
    return pexa_fourcc('E', 'm', 'e', 't');
}

PexaDBObject* PexaMetaElement::db_builder()
{
    return new PexaMetaElement();
}

void PexaMetaElement::set_element(PexaElement* e)
{
    pexa_set_counted_link(element, e);
}

void PexaMetaElement::reset()
{
    PexaElement::reset();
    set_element(nullptr);
}

namespace
{
// Sets a walking flag for a scope.
class WalkGuard
{
public:
    explicit WalkGuard(bool& flag) : flag(flag) { flag = true; }
    ~WalkGuard() { flag = false; }
    WalkGuard(WalkGuard const&) = delete;
    WalkGuard& operator=(WalkGuard const&) = delete;

private:
    bool& flag;
};
} // namespace

bool PexaMetaElement::target_is_ancestor() const
{
    for (PexaElement* p = parent; p != nullptr; p = p->parent)
        if (p == element)
            return true;
    return false;
}

void PexaMetaElement::update_logic(float elapsed)
{
    if (!element || walking)
        return;
    WalkGuard guard(walking);
    element->update_logic(elapsed);
}

void PexaMetaElement::render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                             PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                             std::list<PexaRenderPreSortedElement>* presort, unsigned short pass)
{
    if (walking)
        return; // reached again through its own target
    WalkGuard guard(walking);
    if (!element || element == this || target_is_ancestor())
    {
        PexaElement::render(renderer, h, camera, projection, lights, presort, pass);
        return;
    }
    // The target is drawn as a sub-element for the span of this render. In the second pass
    // it must keep the marks it set in the first, so it is re-linked without touching them.
    uint16_t marks = element->render_marks;
    element->link(this);
    element->render_marks = marks;
    PexaElement::render(renderer, h, camera, projection, lights, presort, pass);
    element->unlink();
}

void PexaMetaElement::write_class(PexaStreamOperators& s)
{
    PexaElement::write_class(s);
    PexaDBObjectStreamLink::write_link(s, element);
}

void PexaMetaElement::read_class(PexaStreamOperators& s)
{
    PexaElement::read_class(s);
    PexaDBObjectStreamLink::read_link<PexaElement>(s, [this](PexaElement* e) { set_element(e); });
}
