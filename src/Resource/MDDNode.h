#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {

class MDDChunkAnimation;
class MDDFile;

// Plays a point cache, or its chunked form, on the object it is a child of:
// for any node time it answers which two frames to blend and with what
// weight, and where the effect fades out. "Playback Speed" becomes a
// playback-time curve unless "Playback Time" is keyed itself.
//
// Cache time runs at 25 frames per second: "Playback Offset" and "Loop
// Start" count frames, "Playback Time" seconds.
class MDDNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 227;
    using MDDHandle = MDDFile**;
    using ChunkAnimationHandle = MDDChunkAnimation**;

    enum BlendMode : int32_t
    {
        kBlendNone = 0,
        kBlendBlend = 1,
        kBlendAdditive = 2,
    };
    enum LoopMode : int32_t
    {
        kLoopOneShot = 0,
        kLooping = 1,
    };

    // Where a time falls between two frames of the cache.
    struct FrameBlend
    {
        int32_t m_frame0 = 0;
        int32_t m_frame1 = 0;
        // The weight of m_frame1.
        float m_weight = 0.0f;
    };

    MDDNode();
    ~MDDNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The node's own envelopes, then "Playback Speed", "Playback Offset",
    // "Playback Time", "Loop Start" and "Falloff".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The node's copy, then the handles (the chunked form alone when set),
    // then the keys of the four playback envelopes, shared at scale 1. The
    // blend and loop modes stay the target's own.
    void CopyTo(Scenegraph::BaseNode* target) override;

    // Either handle clears the other.
    void SetMDDFile(MDDHandle handle);
    void SetChunkAnimation(ChunkAnimationHandle handle);
    MDDHandle GetMDDHandle() const { return m_mddFile; }
    ChunkAnimationHandle GetChunkAnimationHandle() const { return m_chunkAnimation; }
    // The object behind the handle, null when there is none.
    MDDFile* GetMDDFile() const { return m_mddFile ? *m_mddFile : nullptr; }
    MDDChunkAnimation* GetChunkAnimation() const { return m_chunkAnimation ? *m_chunkAnimation : nullptr; }

    // Replaces the keys of "Playback Time" by the integral of "Playback
    // Speed" over time (a left-endpoint sum, sampled more finely between the
    // speed keys), held at its end values outside the keys.
    void BuildPlaybackTimeEnvelope();

    // The two frames to blend at the node time (seconds); false when there
    // is nothing to play, or before the start of a one-shot playback.
    bool GetFrameBlend(FrameBlend& out, float time);

    // From world space into falloff space, where the falloff radius is unit
    // distance: scaled by the radius and placed by the first "Falloff Node"
    // (else this node). Blend mode None gives the zero scaling.
    Core::Matrix& GetFalloffTransform(Core::Matrix& out) const;

    Scenegraph::NodeInput m_falloffNodeInput{"Falloff Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_playbackSpeed{"Playback Speed", 1.0f};
    Scenegraph::Envelope m_playbackOffset{"Playback Offset", 0.0f};
    Scenegraph::Envelope m_playbackTime{"Playback Time", 0.0f};
    Scenegraph::Envelope m_loopStart{"Loop Start", 0.0f};
    Scenegraph::Envelope m_falloff{"Falloff", 100000000.0f};
    int32_t m_blendMode = kBlendNone;
    int32_t m_loopMode = kLoopOneShot;

private:
    MDDHandle m_mddFile = nullptr;
    ChunkAnimationHandle m_chunkAnimation = nullptr;
};

} // namespace Halvenmark::HalvenmarkResource
