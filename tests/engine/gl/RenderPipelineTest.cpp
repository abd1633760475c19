// The context-free half of the render pipeline: ownership, order of the
// deletion messages and the renderer's render request.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "PexaRenderPort.h"
#include "PexaRenderTarget.h"
#include "PexaRenderer.h"

namespace
{
// Records every message it hears with its parameter.
struct MessageLog : PexaListener
{
    std::vector<std::pair<long, void*>> heard;
    void listen_to_message(long message, void* parameter) override { heard.emplace_back(message, parameter); }
};

// A target that records its renders and the renderer's pick request at that time.
struct CountingTarget : PexaRenderTarget
{
    using PexaRenderTarget::PexaRenderTarget;
    std::vector<PexaPickRequest*> renders;
    void render() override { renders.push_back(renderer->pick_request); }
};
} // namespace

TEST(RenderPipeline, PortsAndTargetsJoinAndLeaveTheirOwnersLists)
{
    PexaRenderer renderer(nullptr);
    PexaRenderTarget* target = renderer.new_target();
    ASSERT_EQ(renderer.targets.size(), 1u);
    EXPECT_EQ(target->renderer, &renderer);
    EXPECT_EQ(target->engine_id, 0);
    PexaRenderPort* a = target->new_port();
    PexaRenderPort* b = target->new_port();
    EXPECT_EQ(target->ports, (std::list<PexaRenderPort*>{a, b}));
    PexaRect r{1, 2, 30, 40};
    a->set_bounds(r);
    EXPECT_EQ(a->bounds.right, 30);
    delete a;
    EXPECT_EQ(target->ports, (std::list<PexaRenderPort*>{b}));
    delete target;
    EXPECT_TRUE(renderer.targets.empty());
}

TEST(RenderPipeline, DeletingATargetSendsItsMessageThenOnePerPortThenTheEngines)
{
    MessageLog log;
    auto* target = new PexaRenderTarget(nullptr);
    PexaRenderPort* first = target->new_port();
    PexaRenderPort* second = target->new_port();
    target->addlistener(&log);
    first->addlistener(&log);
    second->addlistener(&log);
    delete target;
    const std::vector<std::pair<long, void*>> expected{{kPexaMsgRenderTargetDeleted, target},
                                                       {kPexaMsgRenderPortDeleted, first},
                                                       {kPexaMsgRenderPortDeleted, second},
                                                       {kPexaMsgEngineDeleted, target}};
    EXPECT_EQ(log.heard, expected);
}

TEST(RenderPipeline, RenderRequestRendersEveryTargetWithThePickRequestThenClearsIt)
{
    PexaBroadcaster clock;
    MessageLog log;
    {
        PexaRenderer renderer(nullptr, &clock);
        renderer.addlistener(&log);
        auto* one = new CountingTarget(&renderer);
        auto* two = new CountingTarget(&renderer);
        auto* request = reinterpret_cast<PexaPickRequest*>(&log);
        clock.broadcast_message(kPexaMsgRenderRequest, request);
        clock.broadcast_message(kPexaMsgRenderRequest, nullptr);
        clock.broadcast_message(-1, request);  // other messages are not render requests
        EXPECT_EQ(one->renders, (std::vector<PexaPickRequest*>{request, nullptr}));
        EXPECT_EQ(two->renders, (std::vector<PexaPickRequest*>{request, nullptr}));
        EXPECT_EQ(renderer.pick_request, nullptr);
    }
    // The renderer said it was going and stopped listening to the clock.
    ASSERT_FALSE(log.heard.empty());
    EXPECT_EQ(log.heard.front().first, kPexaMsgRendererDeleted);
    EXPECT_EQ(clock.listener_count(), 0u);
}
