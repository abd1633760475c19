// An element that draws another element in its place, in its own frame.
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
};
