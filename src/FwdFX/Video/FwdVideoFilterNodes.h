#pragma once

#include <cstdint>

#include "Fwd/Video/VideoFilterNodes.h"
#include "Fwd/Video/VideoFrameChangeNodes.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the morphology, blur, resampling, temporal and
// luminance filters of a video chain. Each declares the two preview
// properties of the video base, then its own; plain values reach the
// engine node only when the wrapper is initialised or a value changes.

// Erode, dilate, blur and median: "Iterations (Effect Size)" passes of the
// filter. One body binds them all.
template <typename Engine>
class FwdVideoIterationsFilterNode : public FwdBaseVideoProcessingNode
{
public:
    explicit FwdVideoIterationsFilterNode(const char* typeName);
    ~FwdVideoIterationsFilterNode() override = default;

    // The base's update, then on the given node when it is a video node of
    // this engine class (else the wrapper's own): the iteration count, and
    // a forced update.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Engine& GetNode() { return m_node; }

private:
    Engine m_node;
    int32_t m_iterations = 1;
};

class FwdVideoErodeNode : public FwdVideoIterationsFilterNode<Fwd::VideoErodeNode>
{
public:
    static constexpr const char* kTypeName = "Video Erode";
    FwdVideoErodeNode() : FwdVideoIterationsFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

class FwdVideoDilateNode : public FwdVideoIterationsFilterNode<Fwd::VideoDilateNode>
{
public:
    static constexpr const char* kTypeName = "Video Dilate";
    FwdVideoDilateNode() : FwdVideoIterationsFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

class FwdVideoBlurNode : public FwdVideoIterationsFilterNode<Fwd::VideoBlurNode>
{
public:
    static constexpr const char* kTypeName = "Video Blur";
    FwdVideoBlurNode() : FwdVideoIterationsFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

class FwdVideoMedianFilterNode : public FwdVideoIterationsFilterNode<Fwd::VideoMedianFilterNode>
{
public:
    static constexpr const char* kTypeName = "Video Median Filter";
    FwdVideoMedianFilterNode() : FwdVideoIterationsFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

extern template class FwdVideoIterationsFilterNode<Fwd::VideoErodeNode>;
extern template class FwdVideoIterationsFilterNode<Fwd::VideoDilateNode>;
extern template class FwdVideoIterationsFilterNode<Fwd::VideoBlurNode>;
extern template class FwdVideoIterationsFilterNode<Fwd::VideoMedianFilterNode>;

// "Iterations" halvings with one of five sampling modes.
class FwdVideoDownsampleNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Downsample";

    FwdVideoDownsampleNode();
    ~FwdVideoDownsampleNode() override;

    // The base's update on the given node; the settings always go to the
    // wrapper's own node, whatever node is given.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoDownsampleNode& GetNode() { return m_node; }

private:
    Fwd::VideoDownsampleNode m_node;
    int32_t m_iterations = 1;
    int32_t m_mode = 0;
};

// "Iterations" doublings.
class FwdVideoUpsampleNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Upsample";

    FwdVideoUpsampleNode();
    ~FwdVideoUpsampleNode() override;

    // As the downsampler: the own node only.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoUpsampleNode& GetNode() { return m_node; }

private:
    Fwd::VideoUpsampleNode m_node;
    int32_t m_iterations = 1;
};

// Minimum, maximum or mean of each pixel over the last "Num Frames".
class FwdVideoTemporalFilterNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Temporal Filter";

    FwdVideoTemporalFilterNode();
    ~FwdVideoTemporalFilterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoTemporalFilterNode& GetNode() { return m_node; }

private:
    Fwd::VideoTemporalFilterNode m_node;
    int32_t m_mode = 0;
    int32_t m_numFrames = 4;
};

// The image's luminance; nothing of its own to set, so the base's update
// is the whole binding and no edit forces the engine node.
class FwdVideoLuminanceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Luminance";

    FwdVideoLuminanceNode();
    ~FwdVideoLuminanceNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoLuminanceNode& GetNode() { return m_node; }

private:
    Fwd::VideoLuminanceNode m_node;
};

} // namespace Halvenmark::FwdFX
