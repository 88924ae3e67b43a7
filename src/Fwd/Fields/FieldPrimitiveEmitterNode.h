#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// The analytic shapes of the primitive emitter and the primitive collision
// affector (the affector offers codes 0 to 5).
enum FieldPrimitiveShapeType : int32_t
{
    kFieldCircle = 0,
    kFieldSphere = 1,
    kFieldRing = 2,
    kFieldTorus = 3,
    kFieldBox = 4,
    kFieldPlane = 5,
    kFieldLine = 6,
    kFieldFan = 7,
    kFieldGradient = 8,
};

// The 2D passes draw a sphere as a circle, a torus as a ring and a plane
// as a box.
int32_t FieldShape2D(int32_t shape);

// The world matrix a primitive pass runs with: the node's own matrix
// relative to the field transform, so that the effect's inverse world takes
// field positions into the node's space.
void SetFieldPrimitiveWorld(RenderContext& ctx, const Core::Matrix& nodeWorld);

// Paints a soft-edged shape into the colour field, or writes the shape's
// signed distance into a level set (the minimum with what is there, so
// several emitters draw the union of their shapes). The shape sits at the
// node's world matrix relative to the field transform.
class FieldPrimitiveEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldPrimitiveEmitterShader";
    // The older names of the shape codes.
    static constexpr int32_t kCircle = kFieldCircle;
    static constexpr int32_t kSphere = kFieldSphere;
    static constexpr int32_t kRing = kFieldRing;
    static constexpr int32_t kTorus = kFieldTorus;

    FieldPrimitiveEmitterNode();
    ~FieldPrimitiveEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;
    void EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet,
                        D3D11::RenderTargetLease& velocity) override;
    void EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                        D3D11::VolumeTextureLease& velocity) override;
    // The parameters of one pass, from the envelopes' current values, the
    // first live colour ramp and the blend mode's field-blend state.
    void SetShaderParameters(RenderContext& ctx);

    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    float m_primitiveColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_radiusOuter{"Radius Outer", 0.0f};
    Scenegraph::Envelope m_radiusInner{"Radius Inner", 0.0f};
    Scenegraph::Envelope m_angle{"Angle", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    Scenegraph::Envelope m_fanBladeWidth{"Fan Blade Width", 0.0f};
    Scenegraph::Envelope m_colourRampAngleScale{"Colour Ramp Angle Scale", 0.0f};
    int32_t m_shapeType = kFieldCircle;
    // "Solid" 0, "Linear" 1, "Additive" 2, "Subtractive" 3, up to 11.
    int32_t m_blendMode = 1;
    // The document's shader resource, else the built-in effect once used.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    // The effect with the technique selected and the world matrix set; null
    // when the pass cannot run.
    BaseShader* BeginPass(RenderContext& ctx, const char* technique);
    void Draw2D(RenderContext& ctx, BaseShader& shader, D3D11::RenderTarget* target);
    void Draw3D(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture* volume);
};

} // namespace Halvenmark::Fwd
