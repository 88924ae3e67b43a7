#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Layers/LayerOutputEffect.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ScreenProjectionNode;

// The one job of a frame that maps every queued screen-projection node's
// rectangle into a new main image, after the main image is complete.
class ScreenProjectionRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 100000;

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    Core::Array<ScreenProjectionNode*> m_queuedNodes;
};

// A flat display surface placed in the scene: the quad from -1 to 1 in the
// node's local x and y. After the main image is rendered, each output pixel
// of the node's output rectangle takes the colour the camera sees at the
// matching point of the quad. While "Rescale Camera Projection" is on, the
// node also hands the frame the screen region its quad covers, so that the
// frame narrows its projection to it.
class ScreenProjectionNode : public Scenegraph::Node
{
public:
    static constexpr const char* kShaderName = "ScreenProjectionShader";

    ScreenProjectionNode();
    ~ScreenProjectionNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Draws this node's output rectangle into the current render target.
    void ApplyMapping(RenderContext& ctx, RenderManager* renderManager);
    // The wireframe element's per-draw callback; always false, so that the
    // element's own draw is skipped.
    static bool DrawScreenGeometry(void* data, EffectRenderElement* element, RenderContext& ctx,
                                   RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    // The output rectangle's transform: the quad turned by the rotation
    // about its centre, then scaled and moved onto the rectangle.
    static Core::Matrix OutputTransform(float x0, float y0, float x1, float y1, float rotationDegrees);
    // The screen rectangle (x0, y0, x1, y1) the quad covers under
    // world x view x projection, clamped to [-1, 1]. A corner at or behind
    // the eye has no screen point, so such a quad gives the whole screen.
    static void QuadScreenRegion(const Core::Matrix& worldViewProjection, float region[4]);

    // The shared job of all nodes; null once the last node is gone.
    static ScreenProjectionRenderJob* GetSharedJob();

    Scenegraph::NodeInput m_cameraNode{"Camera Node", Core::kManyLinkInput};
    ImageNodeInput m_outsideAreaImage{"Outside Area Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_borderSize{"Border Size", 0.05f};
    Scenegraph::Envelope m_outputX0{"Output X0", -1.0f};
    Scenegraph::Envelope m_outputX1{"Output X1", 1.0f};
    Scenegraph::Envelope m_outputY0{"Output Y0", -1.0f};
    Scenegraph::Envelope m_outputY1{"Output Y1", 1.0f};
    Scenegraph::Envelope m_outputRotation{"Output Rotation", 0.0f};
    int32_t m_outputEnabled = 1;
    int32_t m_showGeometry = 1;
    int32_t m_rescaleCameraProjection = 1;
    Core::Ref<ScreenProjectionRenderJob> m_projectionJob;
    // The wrapper's "Shader"; when null at the time of use it becomes the
    // shared default.
    BaseShader* m_shaderOverride = nullptr;
    LayerOutputEffect m_effect;

private:
    BaseShader* CurrentShader();
    bool PassesCameraTest(const RenderContext& ctx) const;
    void HandOverScreenRegion(RenderContext& ctx) const;
    void QueueJob(RenderManager* renderManager);
};

} // namespace Halvenmark::Fwd
