#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class EffectRenderElement;
class RenderContext;
class RenderManager;

// The glow of light scattered in the air around a point light at the node's
// origin, in every direction ("Sphere") or inside a cone that opens along
// the node's -z axis ("Cone"), added onto the scene image. Each frame the
// node submits one additive effect element: a full-screen quad whose pixels
// integrate 1 / r² along their view ray, or, with geometric bounds, a
// sphere or cone mesh around the beam whose pixels integrate up to the mesh
// (one beam per clone under a cloner). A per-draw callback sets the
// scattering values.
class LightScatteringBeamNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 607;
    static constexpr const char* kShaderName = "LightScatteringBeamShader";
    static constexpr uint32_t kColourRampPrime = 2027;
    static constexpr int32_t kColourRampLimit = 1000;
    // Below this |"Brightness"| nothing is submitted.
    static constexpr float kMinBrightness = 1e-6f;
    // The beam's mesh reaches this far from the light (radius of the sphere,
    // length of the cone).
    static constexpr float kBoundsScale = 50.0f;

    enum Mode : int32_t
    {
        kSphere = 0,
        kCone = 1,
    };

    LightScatteringBeamNode();
    ~LightScatteringBeamNode() override;
    LightScatteringBeamNode(const LightScatteringBeamNode&) = delete;
    LightScatteringBeamNode& operator=(const LightScatteringBeamNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // The per-draw step of the element: the scattering values, the depth
    // image and the per-view data on the effect. Nothing without an effect.
    void SetDrawParameters(BaseShader* effect, RenderContext& ctx, RenderManager* renderManager);

    // The effect in use: the replacement when one is set, else the built-in
    // one (taken at the first call with a device); null without either.
    BaseShader* ResolveShader();
    // The slope k of the cone's side for the current "Cone Angle".
    float GetConeSlope() const;
    // The transform that places the shape geometry around the beam, in the
    // beam's own space.
    Core::Matrix GetGeometryTransform() const;
    // The technique the element draws with for the current switches.
    const char* GetTechniqueName() const;
    // The geometry the element draws for the current switches; null while
    // there is no device.
    BaseGeometry* GetDrawnGeometry();

    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", kColourRampLimit};
    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_coneAngle{"Cone Angle", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_maxBrightness{"Max Brightness", 10.0f};
    Scenegraph::Envelope m_sortBias{"Sort Bias", 0.0f};
    int32_t m_mode = kSphere;
    int32_t m_depthTest = 0;
    int32_t m_useGeometricBounds = 0;
    int32_t m_dither = 0;
    // The effect in use (not owned): the wrapper's replacement, or the
    // built-in effect once resolved.
    BaseShader* m_shader = nullptr;

private:
    // The built-in effect and the three shapes, shared by every beam.
    void TakeSharedResources();
    // The first linked colour ramp that is active at the context's time.
    D3D11::Texture* FindColourRampTexture(const RenderContext& ctx) const;

    SharedRef<BaseShader> m_builtinShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    SharedRef<BaseGeometry> m_sphereGeometry;
    SharedRef<BaseGeometry> m_coneGeometry;
};

} // namespace Halvenmark::Fwd
