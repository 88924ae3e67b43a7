/*
 * Renders a source layer into an offscreen target once per Render call and hands the result to the
 * engine node as its layer image. Render first evaluates the engine node's envelopes for offset,
 * speed and activity, then MapTimes turns the context's times into the source's, and the layer
 * draws with a changed copy of the context. The accumulated time links one frame to the next:
 * Render advances it last, and MapTimes reads it in the delta mode. Document times are in
 * hundredths of a second, while the frame step and the engine state are in seconds.
 */
#include "FwdFX/Video/FwdLayerPrecompNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace LayerPrecompWrapperDetail {

constexpr const char* kAttributes = "Attributes";
constexpr double kHundredthsPerSecond = 100.0;
constexpr double kSecondsPerHundredth = 0.01;
// "Update Active" must be above this for the layer to render again once
// an image is held.
constexpr float kActiveLevel = 0.5f;

// The values m_timeMode is compared with in MapTimes; one outside this list leaves both times at 0
// before the offset is added.
enum TimeMode : int32_t
{
    kNodeRelative = 0,
    kLayerRelative = 1,
    kGlobal = 2,
    kUseDeltas = 3,
};

// Tests type ids by divisibility: with a prime of 7, an id of 21 passes and 10 does not. Zero is
// refused first because it would be divisible by any prime.
bool Divides(uint32_t typeId, uint32_t prime)
{
    return typeId != 0 && typeId % prime == 0;
}

} // namespace LayerPrecompWrapperDetail

FwdLayerPrecompNode::FwdLayerPrecompNode()
{
    SetColour(kNodeColour);
    SetNodeShape(kNodeShape);
    SetName(kTypeName);
}

FwdLayerPrecompNode::~FwdLayerPrecompNode() = default;

void FwdLayerPrecompNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace LayerPrecompWrapperDetail;
    Fwd::LayerPrecompSourceNode* target = &m_node;
    if (engineNode && engineNode->IsAKindOf(Fwd::LayerPrecompSourceNode::m_nodeTypeId))
    {
        if (auto* given = dynamic_cast<Fwd::LayerPrecompSourceNode*>(engineNode))
            target = given;
    }
    target->m_preview = m_previewInViewport != 0;
    target->m_previewAlpha = m_previewAlphaInViewport != 0;
    target->m_thumbnailShown = GetThumbExpanded();
    // These go to m_node even when another node was given, because Render evaluates m_node and
    // reads the three values from it.
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &m_node.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Playback Speed", 0, &m_node.m_playbackSpeed);
    BindPropertyEnvelope(kAttributes, "Update Active", 0, &m_node.m_updateActive);
}

double FwdLayerPrecompNode::LoopStart(int32_t loopStartTime, double length)
{
    // For a length of 500, a start of 200 stays 200 and a start of 900 becomes 499.
    return std::min(double(loopStartTime), length - 1.0);
}

uint32_t FwdLayerPrecompNode::RenderSide(int32_t asked, uint32_t viewportSide)
{
    // The upper limit applies to an asked size only. The lower one also covers a viewport side of
    // 0, which is what Render passes when there is no device: asked 0 with viewport 0 gives 4,
    // asked 20000 gives 16384.
    const uint32_t side = asked > 0 ? std::min(uint32_t(asked), kMaxSide) : viewportSide;
    return std::max(side, kMinSide);
}

FwdLayerPrecompNode::SourceTimes FwdLayerPrecompNode::MapTimes(const FXBase::RenderContext& context, double speed,
                                                               double offset, double length) const
{
    using namespace LayerPrecompWrapperDetail;
    // In doubles: a node without segments starts at the largest int, and
    // the differences must not wrap.
    const double nodeStart = GetTime().GetStartFrame();
    SourceTimes times;
    switch (m_timeMode)
    {
    case kNodeRelative:
        times.first = (context.time - nodeStart) * speed;
        times.second = (context.secondTime - nodeStart) * speed;
        // Only the second time is held at 0: a first time before the node
        // starts stays negative, and nothing is rendered for it.
        if (times.second <= 0.0)
            times.second = 0.0;
        break;
    case kLayerRelative:
        times.first = context.time * speed;
        times.second = context.secondTime * speed;
        break;
    case kGlobal:
        if (FXBase::Layer* source = GetPrecompLayer())
        {
            // The document time is mapped into the source layer first and scaled by the speed
            // afterwards. Without a source both times stay 0.
            times.first = source->GetTime().TimelineToLocal(context.documentTime) * speed;
            times.second = source->GetTime().TimelineToLocal(context.secondDocumentTime) * speed;
        }
        break;
    case kUseDeltas:
        // The speed is already part of the accumulated sum, so it is not applied again; a new
        // speed changes the pace from here on without a jump.
        times.first = times.second = GetAccumulatedTime();
        break;
    default: break;
    }
    // The offset is added after the speed, so it is not scaled. A node starting at 200, at time
    // 350 with speed 2 and offset 10, gives 150 * 2 + 10 = 310.
    times.first += offset;
    times.second += offset;
    if (m_looping != 0)
    {
        const double start = LoopStart(m_loopStartTime, length);
        // Both wrap only once the first time is past the loop start; the
        // span is at least one hundredth, since the start is below the end.
        if (times.first > start)
        {
            // With start 100 and length 300, a time of 310 becomes fmod(210, 200) + 100 = 110.
            times.first = std::fmod(times.first - start, length - start) + start;
            times.second = std::fmod(times.second - start, length - start) + start;
        }
    }
    return times;
}

void FwdLayerPrecompNode::Render(const FXBase::RenderContext& context)
{
    using namespace LayerPrecompWrapperDetail;
    FXBase::Effect::Render(context);
    // Looked up on demand; if it fails, nothing is rendered and the next call tries again.
    if (!GetPrecompLayer())
        ResolveSourceLayer();
    FXBase::Layer* source = GetPrecompLayer();
    if (!source)
        return;

    // The engine node's envelopes at the node-local time.
    const double step = context.deltaTime;
    Scenegraph::TransformState state =
        Scenegraph::TransformState::AtTime((context.time - GetTime().GetStartFrame()) * kSecondsPerHundredth, step);
    state.m_prevTime = state.m_time - float(step);
    // Must come before the reads below, which take the values this evaluation leaves in the
    // envelopes.
    m_node.Evaluate(nullptr, state);
    const double offset = m_node.m_timeOffset.GetCurrentValue();
    const double speed = m_node.m_playbackSpeed.GetCurrentValue();
    // Without an image the work goes on even when inactive, so there is a first picture to hold.
    // Returning here also skips the accumulated time, so the delta mode pauses.
    if (m_node.m_updateActive.GetCurrentValue() <= kActiveLevel && m_node.m_layerImage)
        return;

    // A layer without segments has length 0 and never renders.
    const double length = source->GetTime().GetLength();
    const SourceTimes times = MapTimes(context, speed, offset, length);
    // The source renders with its own times; the caller's context is left
    // as it was.
    FXBase::RenderContext local = context;
    local.time = times.first;
    local.secondTime = times.second;
    // In seconds, scaled like the times: a step of 0.02 at speed 2 becomes 0.04.
    local.deltaTime = speed * step;

    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (cache)
    {
        uint32_t x = 0, y = 0, viewportWidth = 0, viewportHeight = 0;
        if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
            device->GetViewport(x, y, viewportWidth, viewportHeight);
        D3D11::RenderTargetLease target =
            cache->LeaseRenderTarget(RenderSide(m_renderWidth, viewportWidth), RenderSide(m_renderHeight, viewportHeight),
                                     Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (target)
        {
            // Transparent black, so a time outside the source layer yields an empty picture
            // instead of whatever the target held.
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            D3D11::RenderTarget* const targets[1] = {target.Get()};
            D3D11::RenderTargetStack& stack = services->TargetStack();
            if (stack.Push(targets, 1, nullptr, false))
            {
                if (times.first >= 0.0 && times.first < length)
                    source->Render(local);
                // Only reached after a successful push, which keeps the two paired.
                if (stack.Pop())
                    (void)stack.Apply();
            }
            // Passes ownership of the lease to the engine node, so target must not be used after
            // this. It happens even when the layer drew nothing.
            m_node.SetLayerImage(std::move(target));
        }
    }
    // A step of 0.02 at speed 2 adds 4 hundredths. This runs in each time mode and also when no
    // target could be had, so the sum is current if the mode is switched to deltas.
    SetAccumulatedTime(GetAccumulatedTime() + step * kHundredthsPerSecond * speed);
}

std::string& FwdLayerPrecompNode::GetInfoText(std::string& out)
{
    // Does not look the layer up; until Render has resolved it the text is empty.
    const FXBase::Layer* source = GetPrecompLayer();
    out = source ? source->GetName() : std::string();
    return out;
}

bool FwdLayerPrecompNode::AcceptsChildType(uint32_t typeId)
{
    using LayerPrecompWrapperDetail::Divides;
    // Scenegraph::Node must match exactly, whereas the other types also admit ids that are
    // multiples of theirs. A divisibility test there would let in types derived from the plain
    // node.
    return Divides(typeId, Fwd::BaseGeneratorNode::m_nodeTypeId) ||
           Divides(typeId, Fwd::BasePostProcessNode::m_nodeTypeId) ||
           Divides(typeId, Fwd::VideoProcessingBaseNode::m_nodeTypeId) || typeId == Scenegraph::Node::m_nodeTypeId ||
           Divides(typeId, Scenegraph::kModifierPrime);
}

bool FwdLayerPrecompNode::RequestThumbnail()
{
    // A refused request leaves the flag untouched; an accepted one only sets it, and no drawing is
    // done here.
    if (!m_node.HasActiveFlag())
        return false;
    m_node.m_thumbnailRequested = true;
    return true;
}

void FwdLayerPrecompNode::DrawThumbnail(const FXBase::Rect& rect)
{
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetOutputTexture(), rect);
}

} // namespace Halvenmark::FwdFX
