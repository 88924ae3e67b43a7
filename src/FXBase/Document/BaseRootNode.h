#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "FXBase/Document/Effect.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::FXBase {

class Document;

// The document node that stands for the 3D scene of a layer. Its layer's
// links below it become the engine scene graph (RebuildScene); it owns the
// editor's six viewport camera rigs, chooses the camera the scene is seen
// through, and knows no renderer: a concrete root embeds the engine scene
// and its render context and renders in PostRender.
class BaseRootNode : public Effect
{
public:
    static constexpr const char* kNodeTypeName = "Root Node";
    static constexpr int32_t kCameraCapacity = 1024;
    static constexpr int32_t kViewportCameraCount = 5;
    static constexpr int32_t kDefaultCurrentCamera = 4;
    // The camera the scene chooses by itself.
    static constexpr int32_t kPlayingCamera = -1;
    static constexpr float kFocusDistance = 15.0f;

    // Storage positions of the 25 "Perspective Camera" numbers.
    enum ViewportValue : int32_t
    {
        kPerspectivePosX,
        kPerspectivePosY,
        kPerspectivePosZ,
        kPerspectiveRotX,
        kPerspectiveRotY,
        kPerspectiveRotZ,
        kPerspectiveZoom,
        kLeftPosX,
        kLeftPosY,
        kLeftPosZ,
        kLeftZoom,
        kFrontPosX,
        kFrontPosY,
        kFrontPosZ,
        kFrontZoom,
        kUpPosX,
        kUpPosY,
        kUpPosZ,
        kUpZoom,
        kOrbitPosX,
        kOrbitPosY,
        kOrbitPosZ,
        kOrbitRotX,
        kOrbitRotY,
        kOrbitDistance,
        kViewportValueCount
    };

    BaseRootNode();
    ~BaseRootNode() override;

    // ---- Node operations ---------------------------------------------------------
    bool Initialise() override;
    void Update(const UpdateContext& context) override;
    void Render(const RenderContext& context) override;
    void PostRender(const RenderContext& context) override;
    void RebuildScene() override;
    Scenegraph::BaseNode* GetEngineNode() override;
    bool CanBeParented() const override { return false; }
    void ForwardToRootNode(void* /*a*/, void* /*b*/, void* /*c*/) override {}
    Scenegraph::BaseCameraNode* GetCurrentCamera() override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;

    // ---- Viewport manipulation -----------------------------------------------------
    // Hover: the gizmo handle under the position, 0xFFFF for none.
    int32_t PickManipulatorHandle(const Core::Vector2& screenPosition) override;
    // The first step of a drag (a ManipulatorInput), and each further one.
    void BeginManipulatorInput(void* input) override;
    void HandleManipulatorInput(void* input) override;
    int32_t GetManipulatorHandle() const { return m_manipulatorHandle; }
    int32_t GetManipulatorAxis() const { return m_manipulatorAxis; }

    virtual Scenegraph::RenderContext* GetRenderContext() { return nullptr; }
    virtual const char* GetNodeTypeName() const { return kNodeTypeName; }

    // ---- Cameras ---------------------------------------------------------------------
    void SelectCurrentCamera();
    // The five viewport cameras, then the engine cameras of the layer's camera
    // nodes by block position; the layer's lights. Lists are filled up to the
    // capacity.
    void CollectCameras(std::vector<Scenegraph::BaseCameraNode*>& cameras, std::vector<Node*>& cameraNodes,
                        std::vector<Scenegraph::BaseNode*>& lights, int32_t capacity);
    // The camera nodes linked below node, depth first, in link order.
    void CollectCameraNodes(Node* node, std::vector<Node*>& found, std::vector<Scenegraph::BaseNode*>& path,
                            int32_t capacity);
    Scenegraph::BaseNode* FindEngineNodeByGuid(const std::string& guid) const;
    Scenegraph::BaseNode* FindEngineObject(const std::string& guid, const std::string& uid) const;
    void DrawViewportGrid();
    static bool IsCameraNode(Node* node);
    // The editor's grid switch, off at start.
    static bool s_drawViewportGrid;

    // ---- Viewport cameras and state ------------------------------------------------
    Scenegraph::CameraNode& GetPerspectiveCamera() { return m_perspectiveCamera; }
    Scenegraph::CameraNode& GetLeftCamera() { return m_leftCamera; }
    Scenegraph::CameraNode& GetFrontCamera() { return m_frontCamera; }
    Scenegraph::CameraNode& GetUpCamera() { return m_upCamera; }
    Scenegraph::CameraNode& GetOrbitCamera() { return m_orbitCamera; }
    Scenegraph::Node& GetPerspectiveCameraPivot() { return m_perspectiveCameraPivot; }
    Scenegraph::Node& GetOrbitCameraPivot() { return m_orbitCameraPivot; }
    // The viewport camera with the index (1 to 5), else null.
    Scenegraph::CameraNode* GetViewportCamera(int32_t viewportIndex);
    int32_t GetCurrentCameraIndex() const { return m_currentCamera; }
    const float* GetViewportCameraValues() const { return m_viewportCameraValues; }
    const Core::Vector4& GetBackgroundColour() const { return m_backgroundColour; }
    float GetBackdropGlow() const { return m_backdropGlow; }
    bool IsClearScreenEnabled() const { return m_clearScreenEnabled != 0; }
    const std::string& GetCreators() const { return m_creators; }
    bool IsSceneDirty() const { return m_sceneDirty; }
    void SetSceneDirty() { m_sceneDirty = true; }
    int32_t GetFramesRendered() const { return m_framesRendered; }
    float GetLastFrameTime() const { return m_lastFrameTime; }
    int32_t GetRebuildCount() const { return m_rebuildCount; }

    // The document the root belongs to: its layer's scene's, or, for a root
    // not placed in a document yet, the current one; null when neither.
    Document* GetDocument() const;
    // The document's edit time (hundredths of a second), at which viewport
    // questions are asked; 0 without a document.
    int32_t GetEditTime() const;

private:
    void DeclareProperties();
    void SetUpViewportCameras();
    void CopyViewportValuesToRigs();
    void FocusCameraOn(const std::string& guid);
    Scenegraph::BaseCameraNode* SceneCameraAt(int32_t editTime);
    // Camera navigation, gizmo editing of the selected nodes and click
    // selection for one step of input (or a hover without input).
    void Manipulate(ManipulatorInput* input, bool begin);
    bool NavigateCamera(ManipulatorInput& input, Scenegraph::BaseCameraNode* camera);
    void ManipulateSelection(ManipulatorInput* input, bool begin, Scenegraph::BaseCameraNode* camera);
    void ClickSelect(ManipulatorInput& input);

    Core::Vector4 m_backgroundColour;
    float m_backdropGlow = 0.0f;
    int32_t m_clearScreenEnabled = 1;
    int32_t m_currentCamera = kDefaultCurrentCamera;
    std::string m_creators;
    Scenegraph::CameraNode m_perspectiveCamera;
    Scenegraph::Node m_perspectiveCameraPivot;
    Scenegraph::CameraNode m_leftCamera;
    Scenegraph::CameraNode m_frontCamera;
    Scenegraph::CameraNode m_upCamera;
    Scenegraph::CameraNode m_orbitCamera;
    Scenegraph::Node m_orbitCameraPivot;
    float m_viewportCameraValues[kViewportValueCount] = {};
    std::string m_focusNode;
    int32_t m_manipulatorHandle = -1;
    int32_t m_manipulatorAxis = -1;
    Core::Vector2 m_cursor{0.0f, 0.0f};
    bool m_sceneDirty = true;
    int32_t m_framesRendered = 0;
    float m_lastFrameTime = 0.0f;
    // Counts the rebuilds that ran, for callers that must know one happened.
    int32_t m_rebuildCount = 0;
    // Set while the focus command clears its own property.
    bool m_clearingFocus = false;
};

} // namespace Halvenmark::FXBase
