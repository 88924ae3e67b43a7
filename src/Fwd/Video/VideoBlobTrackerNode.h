#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;

// Finds bright blobs in a video image and follows them from frame to frame,
// entirely on the GPU. Each frame the image is reduced to a coarse grid of
// boxes of bright pixels, one candidate is gathered per non-empty cell,
// overlapping candidates merge, this frame's blobs are matched with the
// last frame's by position and size, matched ones are carried with their
// velocities, unmatched ones coast for a few frames and new ones get fresh
// identifiers. The node publishes a feature-location buffer (one float4
// per blob centre, at most kMaxFeatureLocations) and outputs the blobs
// drawn as coloured rectangles.
//
// Every list is bound with its capacity and appends write only below it;
// the list the matcher writes holds the carried and the new blobs together
// (the previous list's capacity plus the current one's, up to the most that
// can be alive at once), and each matched-value buffer is the size of the
// list it marks.
class VideoBlobTrackerNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1619;
    static constexpr std::string_view kEffectKey = "VideoBlobTrackerNode/VideoBlobTrack";
    static constexpr uint32_t kMaxFeatureLocations = 1024;
    // Halvings of the input at most: the grid is the input over 32.
    static constexpr uint32_t kMaxLevels = 5;
    static constexpr uint32_t kCombinePasses = 3;
    // The highest confidence; a blob at it coasts kMaxCounter - 1 frames.
    static constexpr uint32_t kMaxCounter = 5;
    static constexpr uint32_t kBlobBytes = 48;
    static constexpr uint32_t kMatchBytes = 32;
    static constexpr uint32_t kCountBytes = 16;
    static constexpr uint32_t kLocationBytes = 16;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr uint32_t kListGroup = 64;
    // The four claiming passes after the mutual matches widen the cost they
    // accept step by step; the last pass accepts any candidate.
    static constexpr std::array<float, 4> kWeightThresholds = {0.05f, 0.1f, 0.2f, 0.4f};
    static constexpr float kFinalWeightThreshold = 10000.0f;
    // Written into the elements past a list's capacity when guard elements
    // are asked for.
    static constexpr uint32_t kGuardWord = 0xA5C3E1F7u;

    // One list of blobs: the buffer, its count word and the elements that
    // are the list's (the buffer may hold guard elements past them).
    struct BlobList
    {
        D3D11::StructuredBufferLease m_blobs;
        D3D11::RawBufferLease m_count;
        uint32_t m_capacity = 0;

        explicit operator bool() const { return m_blobs.Get() != nullptr; }
    };

    VideoBlobTrackerNode();
    ~VideoBlobTrackerNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // ---- Read by other nodes -----------------------------------------------------
    // The blob centres, (2x - 1, 1 - 2y, 0, 1) each, (-1, -1, -1, -1) past
    // the last; null until the tracker has current blobs.
    D3D11::StructuredBuffer* GetFeatureLocationBuffer() const { return m_featureLocations.Get(); }
    uint32_t GetFeatureLocationCount() const { return m_featureLocations ? m_featureLocationCount : 0; }
    bool HasCurrentBlobs() const { return bool(m_current); }

    // ---- Sizes ---------------------------------------------------------------------
    // The reduction levels of a w x h input: both sides halved while both
    // are at least 2, at most kMaxLevels times. Answers the level count.
    static uint32_t ReductionLevels(uint32_t width, uint32_t height, uint32_t (*sizes)[2]);
    // The capacity of the list the matcher writes: previous plus current,
    // but never above the most blobs that can be alive at once (the
    // current grid's cells for each frame a blob can live unmatched).
    static uint32_t TrackedCapacity(uint32_t previousCapacity, uint32_t currentCapacity);

    Scenegraph::Envelope m_threshold{"Threshold", 0.005f};
    Scenegraph::Envelope m_maxRadius{"Max Radius", 5.0f};

    // The published centres and how many entries the buffer has.
    D3D11::StructuredBufferLease m_featureLocations;
    uint32_t m_featureLocationCount = 0;
    BlobList m_current;
    BlobList m_previous;
    // Its first word is the next identifier; cleared once when taken.
    D3D11::StructuredBufferLease m_indexCounter;
    SharedRef<BaseShader> m_shader;
    Core::Ref<BaseGeometry> m_visualisation;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCall;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_currentArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_previousArguments;

    // Checking aid: every buffer the node takes gets this many elements past
    // its capacity, filled with kGuardWord; before a buffer goes back its
    // guard words are read back, and each changed one is counted in
    // m_guardFaults. 0 (the default) takes buffers of their exact size and
    // reads nothing back.
    uint32_t m_guardElements = 0;
    uint32_t m_guardFaults = 0;

private:
    bool Take();
    void Detect(RenderContext& ctx, D3D11::Texture* image);
    // Reduces the image to the last level's boxes; null when no level was
    // made (an input under 2 pixels on a side).
    D3D11::TextureLease Reduce(RenderContext& ctx, D3D11::Texture* image);
    void Gather(RenderContext& ctx, D3D11::Texture* boxes, uint32_t width, uint32_t height);
    void Combine(RenderContext& ctx, D3D11::TextureLease& grid, uint32_t width, uint32_t height);
    void Match(RenderContext& ctx);
    void EvaluateMatches(RenderContext& ctx, const BlobList& from, const BlobList& to,
                         D3D11::DrawIndirectArgumentBuffer& arguments, D3D11::StructuredBuffer* matches);
    void RunClaims(RenderContext& ctx);
    void CarryAndAdd(RenderContext& ctx, const BlobList& copy, D3D11::StructuredBuffer* previousMatched,
                     D3D11::StructuredBuffer* currentMatched, BlobList& tracked);
    D3D11::RenderTarget* Draw(RenderContext& ctx, D3D11::Texture* image);
    void Locate(RenderContext& ctx);

    // A cleared list of `capacity` elements (guard elements after them),
    // its counter reset, and a new count word; empty when either cannot be
    // had.
    BlobList NewList(RenderContext& ctx, uint32_t capacity);
    // A buffer of `capacity` elements (plus guards) cleared to `clear`.
    D3D11::StructuredBufferLease NewBuffer(RenderContext& ctx, uint32_t capacity, uint32_t elementBytes,
                                           bool counter, uint32_t clear);
    void WriteGuards(D3D11::StructuredBuffer* buffer, uint32_t capacity);
    // Counts changed guard words, then gives the buffer back.
    void GiveBack(D3D11::StructuredBufferLease& buffer, uint32_t capacity);
    void GiveBack(BlobList& list);
    void GenerateArguments(D3D11::DrawIndirectArgumentBuffer* arguments, const BlobList& list);
    void BindList(const char* buffer, const char* count, const char* capacity, const BlobList& list);
    void BindWritableList(const BlobList& list);
    bool RunOver(RenderContext& ctx, const char* technique, D3D11::DrawIndirectArgumentBuffer* arguments);
    void Unbind();
};

} // namespace Halvenmark::Fwd
