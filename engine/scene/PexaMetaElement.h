// An element that draws another element in its place, in its own frame.
//
// Scripts may link a meta element to a target that leads back to it (its own
// ancestor, or a meta element whose target is this one). Such a walk ends
// instead of recursing: a meta element reached again through its own target
// does nothing, and a target that is one of its ancestors is not taken out of
// its place to be drawn (only the meta element's own part is drawn).
#pragma once

#include "PexaElement.h"

class PexaMetaElement : public PexaElement
{
public:
    PexaElement* element = nullptr;

    PexaMetaElement() = default;
    ~PexaMetaElement() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    void reset() override;
    void update_logic(float elapsed) override;
    void render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                std::list<PexaRenderPreSortedElement>* presort, unsigned short pass) override;

    virtual void set_element(PexaElement* e);

    static PexaDBObject* db_builder();

protected:
    // Whether a render or logic walk through the target runs; a walk that
    // comes back to this element finds it set and stops.
    bool walking = false;

private:
    // True while the element is linked above this one.
    bool target_is_ancestor() const;
};
