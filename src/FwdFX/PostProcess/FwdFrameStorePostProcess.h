/*
 * Declares four wrappers built to one pattern, each pairing document properties with an engine
 * node that it holds by value. The members are the storage the properties are declared with, and
 * UpdateEngineNode carries them to the engine. The three classes with a choice or switch property
 * also override QueryProperty, while the frame buffer leaves queries to the base.
 */
#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/FrameBufferPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDifferencePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/FrameLoopPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document sides of the four effects that keep frames: each declares
// its settings in "Attributes", binds the animatable ones to the engine's
// envelopes and copies the others.

class FwdFrameBufferPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Buffer";

    FwdFrameBufferPostProcessNode();
    ~FwdFrameBufferPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    // Returns the address of a member, so the pointer is valid only while the wrapper lives and
    // must not be deleted by the caller.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    // The same node as GetEngineNode returns, but with its full type, so its own settings can be
    // reached without a cast.
    Fwd::FrameBufferPostProcessNode& GetNode() { return m_node; }

private:
    // The node written by UpdateEngineNode when no fitting node is handed in.
    Fwd::FrameBufferPostProcessNode m_node;
    // A float so that it can drive an envelope; 1 matches the default text "1" in the constructor.
    float m_grabActive = 1.0f;
    float m_grabRate = 0.0f;
};

class FwdFrameDelayPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Delay";

    FwdFrameDelayPostProcessNode();
    ~FwdFrameDelayPostProcessNode() override;

    // Writes the given engine node only when it is a frame delay.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FrameDelayPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::FrameDelayPostProcessNode m_node;
    float m_numDelayFrames = 1.0f;
    // Index into the buffer formats listed in the source file; 0 is "RGBA".
    int32_t m_bufferFormat = 0;
};

class FwdFrameLoopPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Loop";

    FwdFrameLoopPostProcessNode();
    ~FwdFrameLoopPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FrameLoopPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::FrameLoopPostProcessNode m_node;
    float m_capturing = 1.0f;
    // Signed as typed in the document; a negative value is turned into 0 on its way to the engine,
    // as is m_captureSkip.
    int32_t m_loopSize = 30;
    // 1 is "Mirror", 0 is "Loop".
    int32_t m_loopMode = 1;
    int32_t m_captureSkip = 0;
};

class FwdFrameDifferencePostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Difference";

    FwdFrameDifferencePostProcessNode();
    ~FwdFrameDifferencePostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FrameDifferencePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::FrameDifferencePostProcessNode m_node;
    float m_intensityScale = 1.0f;
    int32_t m_numFrames = 1;
    // Nonzero by default; an integer because it is declared with AddIntProperty and copied, not
    // animated.
    int32_t m_useAbsoluteDifference = 1;
};

} // namespace Halvenmark::FwdFX
