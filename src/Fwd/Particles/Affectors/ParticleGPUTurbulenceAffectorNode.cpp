/*
 * Runs turbulence over particles, trails and 2D and 3D fields through one shared path. Each public
 * pass hands a lambda to RunTurbulencePass, which finds the effect, opens a local space scope,
 * binds the parameters and then calls the lambda for the dispatch or draw. BindTurbulenceParams
 * overwrites the context's world matrix, so it relies on that scope being open. The gizmo takes a
 * separate path but clamps the radii in the same way.
 */
#include "Fwd/Particles/Affectors/ParticleGPUTurbulenceAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleTurbulenceAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Size of the point marker and thickness of the line marker, in world units because the node's
// scale is cancelled first.
constexpr float kMarkerScale = 0.05f;
constexpr float kPlaneAlpha = 0.33f;

// These values go to the effect unchanged as AFFECTORFALLOFFSHAPE, so they must stay in step with
// the numbers the kernel tests.
enum FalloffShape : uint32_t
{
    kPoint = 0,
    kLine = 1,
    kPlane = 2,
};

// The scale stands on the left and so applies first, along the frame's own axes; the frame's
// position is not scaled.
Core::Matrix Scaled(float x, float y, float z, const Core::Matrix& frame)
{
    Core::Matrix scale;
    scale.SetScaling(x, y, z);
    return scale * frame;
}

// One pass: the effect, the affector's frame and the parameters, then the
// pass's own work; the context is put back after (the field passes too).
template <typename Pass>
void RunTurbulencePass(ParticleGPUTurbulenceAffectorNode& node, RenderContext& ctx, Pass&& pass)
{
    BaseShader* shader = node.GetCurrentShader();
    if (!shader)
        return;
    // Must come before the binding, which replaces the context's world matrix, and must outlive
    // the pass call.
    const ParticleAffectorLocalSpace space(ctx, node.GetEffectSpace());
    node.BindTurbulenceParams(ctx, *shader);
    pass(*shader);
}

} // namespace

ParticleGPUTurbulenceAffectorNode::ParticleGPUTurbulenceAffectorNode()
    : AffectorEffect("ParticleGPUTurbulenceAffectorNode/turbulenceAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleTurbulenceAffectorShaderSource)
{
    m_velocityNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

ParticleGPUTurbulenceAffectorNode::~ParticleGPUTurbulenceAffectorNode() = default;

void ParticleGPUTurbulenceAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The same clamp as in BindTurbulenceParams, so the gizmo shows the radii the kernel really
    // gets.
    const ParticleGPUVelocityAffectorNode::Radii radii =
        ParticleGPUVelocityAffectorNode::ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    // Cancels the node's scale and leaves its rotation and position: an axis scaled by 2 is first
    // multiplied by 0.5.
    const Core::Vector3 inverse = GetInverseAxisScales(m_worldMatrix);
    const Core::Matrix unscaled = Scaled(inverse.x, inverse.y, inverse.z, m_worldMatrix);
    DrawFalloffGizmo(ctx, radii.m_inner, radii.m_outer);
    EditorObjectRenderer& renderer = GetEditorRenderer();
    if (m_falloffShape == kPoint)
        renderer.DrawSphereLines(ctx, Scaled(kMarkerScale, kMarkerScale, kMarkerScale, unscaled), kShapeColour);
    else if (m_falloffShape == kLine)
        renderer.DrawGridLines(ctx, Scaled(radii.m_outer, kMarkerScale, kMarkerScale, unscaled), kShapeColour);
    else if (m_falloffShape == kPlane)
    {
        const Core::Matrix plane = Scaled(radii.m_outer, radii.m_outer, 1.0f, unscaled);
        // Only the fill is made translucent; the grid lines are drawn after it, with the same
        // matrix and the unmodified colour.
        Core::Vector4 fill = kShapeColour;
        fill.w = kPlaneAlpha;
        renderer.DrawGridPlane(ctx, plane, fill);
        renderer.DrawGridLines(ctx, plane, kShapeColour);
    }
}

int32_t ParticleGPUTurbulenceAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUTurbulenceAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first, and count carries on from there, so the order of the list
    // below is the order callers see.
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityAmount, &m_spreadAngle, &m_radius, &m_innerRadius, &m_randomness,
                                           &m_noiseScale, &m_noiseThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUTurbulenceAffectorNode::GetEffectSpace() const
{
    auto* source = dynamic_cast<Scenegraph::BaseNode*>(m_velocityNodeInput.GetNode(0));
    if (!source)
        return m_localTransform;
    Core::Matrix inverseParent;
    // World times inverse parent gives the linked node's frame as seen from the affector's parent,
    // the same kind of matrix as m_localTransform. Without rotation or scale, a source at x = 10
    // under a parent at x = 4 yields x = 6.
    inverseParent.Invert(m_parentTransform, false);
    return source->m_worldMatrix * inverseParent;
}

void ParticleGPUTurbulenceAffectorNode::BindTurbulenceParams(RenderContext& ctx, BaseShader& shader)
{
    ctx.m_worldMatrix = GetEffectSpace();
    // The matrices derived from the world matrix are refreshed here, before the effect runs;
    // otherwise they would still describe the previous frame.
    ctx.UpdateWorldMatrices();
    // With both radii at their default of 0 the kernel gets an inner radius of 0 and an outer one
    // of 0.001.
    const ParticleGPUVelocityAffectorNode::Radii radii =
        ParticleGPUVelocityAffectorNode::ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    SetFloat(shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(shader, "AFFECTORINNERRADIUS", radii.m_inner);
    // Degrees become radians in double precision and are narrowed once at the end; 180 gives about
    // 3.14159.
    SetFloat(shader, "VELOCITYSPREAD",
             float(double(m_spreadAngle.m_currentValue) * ParticleGPUVelocityAffectorNode::kDegreesToRadians));
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    SetUint(shader, "VELOCITYMODE", m_velocityMode);
    SetUint(shader, "AFFECTORFALLOFFSHAPE", m_falloffShape);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "NOISESCALE", m_noiseScale.m_currentValue);
    SetFloat(shader, "NOISETHRESHOLD", m_noiseThreshold.m_currentValue);
}

void ParticleGPUTurbulenceAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The lambda captures by reference, which holds because RunTurbulencePass calls it before
    // returning. If the technique is missing, the particles are left untouched.
    RunTurbulencePass(*this, ctx, [&](BaseShader& shader) {
        if (SelectTechnique(shader, kParticleTechnique))
            DispatchOverParticles(buffers, ctx, shader);
    });
}

void ParticleGPUTurbulenceAffectorNode::GenerateTrailVelocities(RenderContext& ctx,
                                                                D3D11::StructuredBuffer* trailPositions,
                                                                D3D11::StructuredBuffer* trailBuffer)
{
    // No technique is selected here; its name goes to DispatchTrailPass along with the buffers.
    RunTurbulencePass(*this, ctx, [&](BaseShader& shader) {
        DispatchTrailPass(ctx, shader, kTrailTechnique, trailPositions, trailBuffer);
    });
}

void ParticleGPUTurbulenceAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    RunTurbulencePass(*this, ctx, [&](BaseShader& shader) {
        (void)DrawField2DPass(ctx, shader, kField2DTechnique, GetFieldGeometry(), target);
    });
}

void ParticleGPUTurbulenceAffectorNode::GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume)
{
    RunTurbulencePass(*this, ctx, [&](BaseShader& shader) {
        // The volume is tested before its description is read, and the technique before the
        // profile label is created, so a skipped pass leaves no label.
        if (!volume || !shader.GetTechniqueByName(kField3DTechnique))
            return;
        const ComputeProfileLabel profile(kField3DProfileLabel);
        const float width = float(volume->m_desc.width);
        // Height and depth are given relative to width: a 128 x 64 x 32 volume sets (1, 0.5,
        // 0.25). A zero width would divide by zero, so the parameter then keeps its old value, and
        // an effect without it is drawn all the same.
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("NOISEASPECT"); param && width > 0.0f)
            param->Set(Core::Vector3(1.0f, float(volume->m_desc.height) / width, float(volume->m_desc.depth) / width));
        (void)DrawField3DPass(ctx, shader, kField3DTechnique, GetFieldGeometry(), volume);
    });
}

} // namespace Halvenmark::Fwd
