#pragma once

#include <cstdint>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd::MeshingRootTest {

// Submits an active root whose pre-render job is gone and hands back the
// reports the submission raised: every root refuses such a frame and says
// which job it misses.
template <class RootType>
std::vector<TestSupport::CapturedReport> SubmitWithoutPreRenderJob(RootType& node, RenderContext& ctx,
                                                                   RenderManager& manager)
{
    node.SetActiveFlag(true);
    node.SetEndTime(100000);
    node.m_preRender = nullptr;
    TestSupport::ReportCapture capture;
    node.SubmitRenderJobs(ctx, &manager);
    return capture.Take();
}

} // namespace Halvenmark::Fwd::MeshingRootTest
