#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/OrbitCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "Scenegraph/Cameras/OrbitCameraNode.h"

namespace Halvenmark::FwdFX {

// The lens and switch properties every perspective camera wrapper shows,
// their editor answers and how they reach an engine camera.
class CameraProperties
{
public:
    // Declares the properties on the wrapper, in their display order.
    void Declare(FXBase::Effect& wrapper);
    // Binds the animated ones to the camera's envelopes and copies the rest.
    void Apply(FXBase::Effect& wrapper, Scenegraph::CameraNode& camera) const;
    // Answers the switch widgets, the clip ranges and which values are
    // enabled; false for anything else.
    bool Query(FXBase::PropertyQuery& query) const;

private:
    float m_zoom = 3.2f;
    float m_fieldOfViewY = 35.0f;
    int32_t m_useFieldOfViewY = 0;
    int32_t m_useFieldOfViewYAsX = 0;
    CameraWrappers::CameraLensProperties m_lens;
    int32_t m_displayHeadIndex = 0;
    int32_t m_orthographic = 0;
    int32_t m_lockAspectRatio = 0;
    float m_aspectRatio = 1.777f;
    float m_filmOffsetX = 0.0f;
    float m_filmOffsetY = 0.0f;
};

// "Camera": the document's perspective or orthographic camera.
class FwdCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::CameraNode>
{
public:
    static constexpr const char* kSetToCurrentView = "Set To Current View";

    FwdCamera();
    ~FwdCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Camera"; }

    // Moves the wrapper to where the editor's viewport camera looks from,
    // through its transform properties.
    static void SetToCurrentView(FwdBaseNode& wrapper);

private:
    CameraProperties m_camera;
};

// "Camera" of the orbit kind: the camera properties after "Distance".
class FwdOrbitCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::OrbitCameraNode>
{
public:
    FwdOrbitCamera();
    ~FwdOrbitCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Camera"; }

private:
    float m_distance = 10.0f;
    CameraProperties m_camera;
};

// "Camera Focus Target": a node that sets the focus of the camera it hangs
// below.
class FwdCameraFocusNode : public FwdEngineWrapper<FwdBaseNode, Scenegraph::CameraFocusNode>
{
public:
    FwdCameraFocusNode();
    ~FwdCameraFocusNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Camera Focus Target"; }

private:
    float m_focusRange = 8.0f;
    float m_dofAmount = 1.0f;
};

} // namespace Halvenmark::FwdFX
