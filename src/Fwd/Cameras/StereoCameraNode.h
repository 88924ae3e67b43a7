#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Cameras/CameraEyeResolve.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

struct CameraViewSet;

// Both the stereo and the head-mounted camera carry this prime, so a test
// for either accepts both.
constexpr uint32_t kStereoCameraPrime = 2143;

// The stereo camera: a left and a right eye, half the interocular distance
// to each side of the camera and turned inwards so that their lines of
// sight meet at the convergence distance, rendered side by side in one
// multi-view pass; after lighting the pair is composed into the output.
class StereoCameraNode : public Scenegraph::CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kStereoCameraPrime;

    // The item values of "Stereo Output Mode".
    enum OutputMode : int32_t
    {
        kSideBySide = 0,
        kViewLeft = 1,
        kViewRight = 2,
        kAnaglyph = 3,
        kCheckerboard = 4,
    };

    // What a composition reads and where it draws.
    struct Composition
    {
        const char* technique = nullptr;
        float uvScale[2] = {0.5f, 1.0f};
        float uvOffset[2][2] = {};
        // 2 for side by side (one draw per eye, each into its half), else 1.
        int32_t draws = 1;
    };

    StereoCameraNode();
    ~StereoCameraNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::CameraNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;
    void SetUpViews(Scenegraph::RenderContext& ctx) override;

    // The inward turn of each eye for half the interocular distance h and
    // the convergence distance c: pi/2 - acos(h / sqrt(h^2 + c^2)), which
    // is atan(h / c) for positive values; 0 when both are 0.
    static float EyeTurn(float halfInterocular, float convergence);
    // The step from the camera's view space to eye e's: the eye sits at
    // (s h, 0, 0) of the camera's view (s = -1 left, +1 right) and is turned
    // about Y by +turn (left) or -turn (right), towards the axis.
    static Core::Matrix EyeTransform(int32_t eye, float halfInterocular, float turn);
    // The two eye views for an output of the given size.
    void FillViews(CameraViewSet& views, uint32_t width, uint32_t height, const Core::Vector3& cameraPosition);
    // What the mode draws for views of the given size in an atlas whose
    // views are viewWidth x viewHeight; false for an unknown mode.
    static bool CompositionFor(int32_t mode, float view0Width, float view0Height, float viewWidth, float viewHeight,
                               Composition& out);

    Scenegraph::Envelope m_interoccularDistance{"Interoccular Distance", 0.1f};
    Scenegraph::Envelope m_convergenceDistance{"Convergence Distance", 10.0f};
    int32_t m_outputMode = kSideBySide;
    // The "Shader" resource's effect; the shared default when null.
    BaseShader* m_shader = nullptr;

private:
    CameraEyeResolve::SharedDrawObjects m_drawObjects;
    bool m_reportedNothingDrawn = false;
};

} // namespace Halvenmark::Fwd
