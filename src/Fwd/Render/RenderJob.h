#pragma once

#include <cstdint>

#include "Scenegraph/Render/RenderJob.h"

namespace Halvenmark::Fwd {

class RenderContext;
class RenderManager;

// The render core's job: what it does when its list runs. Every job class
// of the engine derives from it and gives Execute its work.
class RenderJob : public Scenegraph::RenderJob
{
public:
    RenderJob() = default;
    ~RenderJob() override = default;

    virtual void Execute(RenderContext& ctx, RenderManager* renderManager);

    // The sort key of a job in a list: its insertion index plus 100 times its
    // order key, in signed 32-bit arithmetic (wrapping as the key tables
    // allow, never trapping).
    static int32_t GetSortKey(Scenegraph::RenderJob* job);
    // < 0 when a runs before b, 0 when their keys are equal, > 0 after.
    static int32_t CompareRenderJobs(RenderJob* a, RenderJob* b);
};

} // namespace Halvenmark::Fwd
