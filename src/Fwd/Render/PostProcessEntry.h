#pragma once

#include <cstdint>

namespace Halvenmark::Fwd {

class PostProcessEffect;
class RenderLayer;

// One post-process run of a frame, held by value in the render manager's
// list. Stages: 0 ordinary effects (the deferred renderer's job at order
// 5000), 1 opaque-only effects (inside render pass 1, before transparent
// objects), 2 tone mapping (the job at order 500).
struct PostProcessEntry
{
    static constexpr int32_t kStageOrdinary = 0;
    static constexpr int32_t kStageOpaqueOnly = 1;
    static constexpr int32_t kStageToneMapping = 2;

    PostProcessEffect* m_node = nullptr;
    // The layer the effect applies to (the context's current layer when the
    // node added it).
    RenderLayer* m_renderLayer = nullptr;
    uint32_t m_index = 0;
    int32_t m_stage = 0;
};

} // namespace Halvenmark::Fwd
