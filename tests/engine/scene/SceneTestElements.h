// Small element kinds and helpers shared by the scene tests.
#pragma once

#include <string>
#include <vector>

#include "PexaElement.h"
#include "PexaLayer.h"
#include "PexaRendererInterface.h"
#include "PexaTimeCounter.h"
#include "PexaWorld.h"

// An element that logs "name" or "name/2" (second pass) when it draws itself, with the
// model matrix it was drawn with.
class LoggingElement : public PexaElement
{
public:
    std::vector<std::string>* log = nullptr;
    std::vector<PexaMatrix_4x4>* models = nullptr;
    int reject_calls = 0;

    explicit LoggingElement(std::string element_name = std::string(), std::vector<std::string>* l = nullptr)
        : log(l)
    {
        name = std::move(element_name);
    }

    unsigned long db_get_type() const override { return type_tag; }

    bool render_reject(PexaMatrix_4x4&, PexaMatrix_4x4&, PexaRendererInterface* renderer) override
    {
        reject_calls++;
        return hide_count != 0 || renderer->get_pick_mode();
    }
    void render_geometry(PexaRendererInterface*, PexaMatrix_4x4& model, PexaMatrix_4x4&, PexaMatrix_4x4&,
                         std::list<PexaLight*>*, unsigned short pass) override
    {
        if (log)
            log->push_back((pass & 1) ? name + "/2" : name);
        if (models)
            models->push_back(model);
    }

    static constexpr unsigned long type_tag = 0x546C6F67; // "Tlog"
    static PexaDBObject* builder() { return new LoggingElement(); }
};

// Transforms the point (x, y, z, 1) by the matrix.
inline Pexa3DPoint transformed(PexaMatrix_4x4 const& m, float x, float y, float z)
{
    float v[4] = {x, y, z, 1.0f};
    m.multiply(v);
    return Pexa3DPoint(v[0], v[1], v[2], v[3]);
}

// A world with one layer, as a panel's first play layer leaves it.
struct OneLayerWorld
{
    PexaWorld world;
    PexaLayer* layer = new PexaLayer();
    OneLayerWorld() { layer->link(&world); }
};

// The program clock, moved by hand for the span of a test.
struct ManualClock
{
    static inline uint32_t now = 0;
    static uint32_t read() { return now; }
    PexaMillisecTrap saved = PexaTimeCounter::get_millisecs_trap();
    ManualClock()
    {
        now = 1000;
        PexaTimeCounter::set_millisecs_trap(&ManualClock::read);
    }
    ~ManualClock() { PexaTimeCounter::set_millisecs_trap(saved); }
    ManualClock(ManualClock const&) = delete;
    ManualClock& operator=(ManualClock const&) = delete;
};
