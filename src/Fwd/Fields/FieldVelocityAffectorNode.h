#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// The falloff radii the velocity affectors bind: the inner radius never
// below 0 and the outer one at least 0.001 beyond it, so the falloff never
// divides by zero.
struct FieldAffectorRadii
{
    float m_inner = 0.0f;
    float m_outer = 0.001f;
};
FieldAffectorRadii BoundFieldAffectorRadii(float innerRadius, float radius);

// The node's world matrix with its scale taken out: each of the first three
// rows of unit length (rows shorter than 1e-6 counted as 1e-6).
Core::Matrix FieldAffectorUnscaled(const Core::Matrix& world);

// Draws the editor model of the velocity affectors (a directional arrow) at
// the node without its scale, and the falloff sphere with the node's world
// matrix as the context's.
void DrawFieldVelocityGizmo(Scenegraph::RenderContext& ctx, FieldAffectorNode& node, float inner, float outer);

// The camera-facing marker at the node's centre: three small circles.
void DrawFieldAffectorCentreMarker(Scenegraph::RenderContext& ctx, FieldAffectorNode& node);

// Adds velocities to a field's velocity grid, in place, inside a falloff
// around the node (its centre, its x axis or its xy plane): along the
// node's z axis with a random spread, away from its centre or towards it,
// scaled by the step. The "Velocity Node", when linked, lends its world
// matrix in place of the node's own; the field transform plays no part, so
// the grid's -1..1 is taken in that matrix's world directly.
class FieldVelocityAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldVelocityAffectorShader";
    static constexpr double kDegreesToRadians = 0.017453292519943295;
    // The editor model the gizmo draws.
    static constexpr int32_t kGizmoModel = 29;

    // Values of m_velocityMode.
    static constexpr int32_t kDirectional = 0;
    static constexpr int32_t kRepel = 1;
    static constexpr int32_t kAttract = 2;
    // Values of m_falloffShape.
    static constexpr int32_t kPoint = 0;
    static constexpr int32_t kLine = 1;
    static constexpr int32_t kPlane = 2;

    FieldVelocityAffectorNode();
    ~FieldVelocityAffectorNode() override;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    // A level-set root's call acts only near the surface: fully where the
    // level set is at most 0.02, not at all from 0.03.
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    // Binds one pass's values, with the affector's matrix as the context's
    // world matrix.
    void SetShaderParameters(RenderContext& ctx);
    // The matrix the falloff sits in: the linked node's world matrix, else
    // the node's own.
    const Core::Matrix& AffectorWorld() const;

    Scenegraph::NodeInput m_velocityNodeInput{"Velocity Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    int32_t m_velocityMode = kDirectional;
    int32_t m_falloffShape = kPoint;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* FillShader();
};

} // namespace Halvenmark::Fwd
