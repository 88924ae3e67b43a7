#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Distortion/ScreenWarpMirrorPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the screen warp: the blend and channel properties
// of image effects, alpha included by default, the ring's amount and radii
// and the effect replacing the built-in one.
class FwdScreenWarpPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Screen Warp";
    static constexpr int32_t kNodeShape = 7;

    FwdScreenWarpPostProcess();
    ~FwdScreenWarpPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ScreenWarpPostProcess& GetNode() { return m_node; }

private:
    Fwd::ScreenWarpPostProcess m_node;
    float m_amount = 1.0f;
    float m_innerRadius = 0.0f;
    float m_outerRadius = 1.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

// The document side of the mirror: the blend and channel properties of
// image effects, alpha included by default, the fold's rotation and point,
// the kaleidoscope's wedges, speed and offset, the mode, the time mode and
// the effect replacing the built-in one. Out-of-range and reset events
// start the kaleidoscope's time again.
class FwdMirrorPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Mirror";
    static constexpr int32_t kNodeShape = 7;

    FwdMirrorPostProcess();
    ~FwdMirrorPostProcess() override;

    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::MirrorPostProcess& GetNode() { return m_node; }

private:
    Fwd::MirrorPostProcess m_node;
    float m_rotation = 0.0f;
    float m_positionX = -1.0f;
    float m_positionY = 0.0f;
    float m_numMirrors = 1.0f;
    float m_kalaidoscopeSpeed = 1.0f;
    float m_kalaidoscopeOffset = 0.0f;
    int32_t m_mode = Fwd::MirrorPostProcess::kMirror;
    int32_t m_updateTimeMode = Fwd::MirrorPostProcess::kLockedToTimecode;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
