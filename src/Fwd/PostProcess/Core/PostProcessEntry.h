#pragma once

#include <cstdint>

namespace Halvenmark::Fwd {

class BasePostProcessNode;
class RenderLayer;

// One post-process run of a frame, held by value in the render manager's
// list. Stages: 0 temporal antialiasing, 1 ordinary effects, 2 tone mapping.
struct PostProcessEntry
{
    static constexpr int32_t kStageTemporalAntialiasing = 0;
    static constexpr int32_t kStageOrdinary = 1;
    static constexpr int32_t kStageToneMapping = 2;

    BasePostProcessNode* m_node = nullptr;
    // The layer the effect applies to (the context's current layer when the
    // node added it).
    RenderLayer* m_renderLayer = nullptr;
    uint32_t m_index = 0;
    int32_t m_stage = 0;
};

} // namespace Halvenmark::Fwd
