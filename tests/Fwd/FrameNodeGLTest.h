#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd::Test {

// A node of type `NodeType` driven as a frame drives it, on the software
// rasteriser: an active node submitted into a render manager's lists, then
// the jobs run from the lists they were queued in. The suite's own
// TearDown lets go of the node and the manager in the order it needs.
template <class NodeType>
class FrameNodeGLTest : public FwdDeviceGLTest
{
protected:
    static constexpr int32_t kForever = 100000;

    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<NodeType>();
        Activate(*m_node);
    }

    static void Activate(Scenegraph::BaseNode& node)
    {
        node.SetActiveFlag(true);
        node.SetEndTime(kForever);
    }

    static void RunJobs(const Core::Array<RenderJob*>& jobs, RenderContext& ctx, RenderManager* manager)
    {
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            jobs[i]->Execute(ctx, manager);
    }

    D3D11::RenderTargetCache& Cache() { return *RenderServices::Current()->Cache(); }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<NodeType> m_node;
};

} // namespace Halvenmark::Fwd::Test
