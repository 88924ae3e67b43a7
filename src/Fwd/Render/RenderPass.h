#pragma once

#include <cstdint>

#include "Core/System/Array.h"

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Fwd {

class RenderJob;
class RenderLayer;

// Pass ids: what a pass draws. The element selection and the shaders choose
// by them; passes are created only with the standard ids and the overlay
// ids, the other ids name draw kinds requested directly.
namespace RenderPassId {
constexpr int32_t kDeepOpaqueShadowMaps = -22;
constexpr int32_t kShadowMaps = 3;
constexpr int32_t kPointShadowMaps = 4;
constexpr int32_t kDeferredDepthPrePass = -19;
constexpr int32_t kForwardDepthPrePass = -18;
constexpr int32_t kOitPixelCounts = -9;
constexpr int32_t kNormalDepthSamples = -11;
constexpr int32_t kUvRendering = -8;
constexpr int32_t kGBuffer = -5;
constexpr int32_t kOrderIndependentTransparency = -23;
constexpr int32_t kShadowCasters = -6;
constexpr int32_t kShadowCastersKind4 = -17;
constexpr int32_t kOpacityShadowMaps = -7;
constexpr int32_t kForwardColour = 0;
constexpr int32_t kPicking = -25;
constexpr int32_t kTransparent = 1;
constexpr int32_t kFirstOverlay = 16;
constexpr int32_t kLastOverlay = 79;
constexpr int32_t kAfterEverything = -2;
} // namespace RenderPassId

// One render pass of a frame, held by value in the render manager's pass
// list. The creator fills layer, camera, clear mode and the all-layers
// switch after the manager hands the record out.
class RenderPass
{
public:
    // The priority of any id that the table does not list.
    static constexpr int32_t kDefaultPriority = 100;

    // Appends a job (never null) to the pre- or post-jobs, with its
    // insertion index and a usage reference.
    void AddPreJob(RenderJob* job);
    void AddPostJob(RenderJob* job);

    // The frame runs its passes by ascending priority.
    int32_t GetPriority() const { return GetPriority(m_id); }
    static int32_t GetPriority(int32_t id);

    // A fresh record for `id`, keeping the job lists' storage.
    void Reset(int32_t id);
    // Hands every job's usage back and empties both lists (storage kept).
    void ReleaseJobs();

    RenderLayer* m_renderLayer = nullptr;
    // When set, replaces the context's camera for the pass.
    Scenegraph::BaseCameraNode* m_camera = nullptr;
    int32_t m_id = 0;
    // How the layer clears its targets when the pass begins.
    int32_t m_clearMode = 0;
    // The pass draws every registered layer instead of m_renderLayer.
    bool m_allLayers = false;
    Core::Array<RenderJob*> m_preJobs;
    Core::Array<RenderJob*> m_postJobs;
};

} // namespace Halvenmark::Fwd
