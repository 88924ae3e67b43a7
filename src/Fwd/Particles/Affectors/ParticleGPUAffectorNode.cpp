/*
 * Gives GPU affectors their common plumbing: emitter masks, buffer bindings, dispatch size,
 * falloff weights, mask textures and modulators. DispatchOverParticles is the main path: it sizes
 * the grid, runs a generated falloff kernel when a falloff graph is linked, then binds the buffers
 * and dispatches the affector's own shader. m_falloffWeightsValid links those two dispatches,
 * telling the second whether the weight buffer was filled for it. Rendering resources come from
 * RenderServices at construction, and the node still constructs without them.
 */
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/SharedSlot.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleAffectorFalloffShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The bit of the scene build: set on every node below the scene root, so
// an emitter in the hierarchy counts.
constexpr uint32_t kInSceneFlag = 1u;
// Lower bound for an axis length before it is inverted, which keeps the reciprocal finite.
constexpr float kMinAxisLength = 1e-6f;

// Sets the bit numbered by the emitter's material index. Null nodes, nodes of another type and
// emitters outside the scene hierarchy leave the mask unchanged.
void AddEmitterBit(uint64_t& mask, const Scenegraph::BaseNode* node)
{
    if (!node || !node->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId) || !(node->m_flags & kInSceneFlag))
        return;
    const auto* emitter = dynamic_cast<const ParticleGPUEmitterNode*>(node);
    // The bound keeps the shift inside the mask, since shifting a 64-bit value by 64 or more is
    // undefined. The 1 is widened first because a 32-bit shift could not reach indices from 32 up.
    if (emitter && emitter->m_materialIndex < ParticleGPUAffectorNode::kEmitterMaskBits)
        mask |= uint64_t(1) << emitter->m_materialIndex;
}

bool HasTechnique(BaseShader& shader, const char* name)
{
    return shader.GetTechniqueByName(name) != nullptr;
}

} // namespace

ParticleGPUAffectorNode::ParticleGPUAffectorNode()
{
    m_proceduralFalloffInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    m_affectedEmittersInput.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
    RenderServices* services = RenderServices::Current();
    // Without services the shared members stay null. GenerateFalloffWeights then returns at its
    // template check, and BindMaskTexture has no white texture to fall back on.
    if (!services)
        return;
    m_defaultMaskTexture = services->WhiteTexture();
    m_fieldGeometry = services->Shared<BaseGeometry>("ParticleGPUAffectorNode/fieldGeometry",
                                                     [] { return CreateFullScreenTriangleGeometry(); });
    // Two objects come from the same source text: GenerateFalloffWeights only checks this one for
    // null, and compiles the linked graph into the graph template fetched next.
    m_falloffTemplateShader =
        services->SharedEffect("ParticleGPUAffectorNode/falloffTemplateShader", kFalloffShaderName,
                               EmbeddedEffectText::kParticleAffectorFalloffShaderSource);
    m_falloffGraphTemplate =
        GeneratedProceduralShader::SharedTemplate("ParticleGPUAffectorNode/falloffGraphTemplate", kFalloffShaderName,
                                                  EmbeddedEffectText::kParticleAffectorFalloffShaderSource);
}

ParticleGPUAffectorNode::~ParticleGPUAffectorNode()
{
    m_defaultMaskTexture.Reset();
    m_fieldGeometry.Reset();
    m_falloffTemplateShader.Reset();
    m_falloffGraphTemplate.Reset();
    m_editorRenderer.reset();
}

int32_t ParticleGPUAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedEmittersInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralFalloffInput);
    // The base class gets the remainder of the array and its remaining capacity, so its inputs
    // follow the two added here and the sum is the total count.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

uint64_t ParticleGPUAffectorNode::GetEmitterMask() const
{
    uint64_t mask = 0;
    for (int32_t i = 0; i < m_affectedEmittersInput.GetNumNodes(); ++i)
        AddEmitterBit(mask, dynamic_cast<const Scenegraph::BaseNode*>(m_affectedEmittersInput.GetNode(i)));
    // The parent emitter is affected without needing a link. If it is also linked, the OR sets the
    // same bit twice with no effect.
    AddEmitterBit(mask, m_parentEmitter);
    // An empty mask becomes all ones, so an affector with no usable emitter is unrestricted
    // instead of idle. This also covers links that exist but were rejected by AddEmitterBit.
    return mask ? mask : ~uint64_t(0);
}

ParticleGPUAffectorNode::DispatchGrid ParticleGPUAffectorNode::GetDispatchGrid(uint32_t maxParticles)
{
    // The particle update's own grid, so that every kernel maps a thread to
    // the same slot.
    const ShaderStructures::ParticleDispatch dispatch = ShaderStructures::ParticleDispatchFor(maxParticles);
    return DispatchGrid{dispatch.x, dispatch.y};
}

// Offers the whole buffer set to a shader under fixed semantics, so affector and falloff kernels
// can share one binding routine. It reads m_falloffWeightsValid, so it must run after that flag
// has been settled for the coming dispatch.
void ParticleGPUAffectorNode::BindParticleBuffers(ParticleBufferSet& buffers, BaseShader& shader)
{
    const uint64_t mask = GetEmitterMask();
    // The 64-bit mask is split because the shader parameters are 32-bit. Emitters 0 and 33 give
    // 0x200000001, so low is 1 and high is 2.
    const auto low = static_cast<uint32_t>(mask);
    const auto high = static_cast<uint32_t>(mask >> 32);
    // The low half is bound under two names: an effect using only the unnumbered one sees emitters
    // 0 to 31, while the numbered pair covers the full mask.
    SetUint(shader, "AFFECTOREMITTERMASK", low);
    SetUint(shader, "AFFECTOREMITTERMASK0", low);
    SetUint(shader, "AFFECTOREMITTERMASK1", high);
    SetReadable(shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(shader, "PREVIOUSPOSITIONLIFEBUFFER", buffers.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(shader, "MOTIONBUFFER", buffers.m_motion);
    SetReadable(shader, "COLOURBUFFER", buffers.m_colour);
    SetReadable(shader, "EMISSIONPOSITIONBUFFER", buffers.m_emissionPosition);
    // Binding null when the weights are not valid keeps a kernel from reading those left by
    // another affector. It also leaves the buffer free for writing while the falloff kernel itself
    // runs.
    SetReadable(shader, "WEIGHTBUFFER", m_falloffWeightsValid ? buffers.m_weight.Get() : nullptr);
    // A kernel cannot tell an absent buffer from a bound one; this says
    // whether "WEIGHTBUFFER" holds weights.
    SetUint(shader, "FALLOFFWEIGHTSVALID", m_falloffWeightsValid ? 1u : 0u);
    SetWritable(shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetFloat(shader, "TIMEDELTA", buffers.m_timeStep);
    SetUint(shader, "MAXNUMPARTICLES", buffers.m_capacity);
    // This parameter is looked up by name, not by semantic, and is skipped for effects that do not
    // declare it.
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer.Get());
    // Several buffers bound for reading above are offered again for writing. D3D11 does not keep
    // one resource bound both ways at once, so an effect should declare only the form it needs for
    // a given buffer.
    SetWritable(shader, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetWritable(shader, "RWPROPERTYBUFFER", buffers.m_property);
    SetWritable(shader, "RWCOLOURBUFFER", buffers.m_colour);
    SetWritable(shader, "RWRESPAWNLISTBUFFER", buffers.m_respawnList);
    SetWritable(shader, "RWWEIGHTBUFFER", buffers.m_weight);
    SetWritable(shader, "RWPARTICLENORMALBUFFER", buffers.m_normal);
}

// Compiles the linked falloff graph when needed and runs it over the particles to fill the weight
// buffer. Each early return leaves m_falloffWeightsValid as DispatchOverParticles set it, false,
// and the affector then runs without weights.
void ParticleGPUAffectorNode::GenerateFalloffWeights(ParticleBufferSet& buffers, RenderContext& ctx,
                                                     const DispatchGrid& grid)
{
    Core::BaseNode* linked = m_proceduralFalloffInput.GetNode(0);
    auto* root = dynamic_cast<Scenegraph::BaseNode*>(linked);
    if (!root || !root->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId) || !m_falloffTemplateShader)
        return;
    BaseShader* graphTemplate = m_falloffGraphTemplate.Get();
    // Compilation is costly, so it happens only when the template or the linked graph calls for a
    // rebuild. The result is fetched separately because compiling may yield no shader.
    if (m_falloffShader.NeedsRebuild(graphTemplate, root))
        m_falloffShader.CompileForInput(graphTemplate, root, false, true);
    BaseShader* generated = m_falloffShader.GetCompiledShader();
    // A generated effect that lacks the falloff technique is treated like a missing one, since
    // there would be nothing to select below.
    if (!generated || !HasTechnique(*generated, kFalloffTechnique))
        return;
    m_falloffShader.BindParams(ctx, generated, false);
    // The validity flag is still false at this point, so WEIGHTBUFFER is bound as null while
    // RWWEIGHTBUFFER receives the real buffer. Setting the flag earlier would ask for the same
    // buffer as input and output.
    BindParticleBuffers(buffers, *generated);
    SetFloat(*generated, "AFFECTORRADIUS", kFalloffWeightRadius);
    SetUint(*generated, "DISPATCHGROUPCOUNT", grid.m_groups);
    generated->SetTechnique(generated->GetTechniqueByName(kFalloffTechnique));
    generated->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    // The weight buffer is read by the affector's own dispatch next.
    SetWritable(*generated, "RWWEIGHTBUFFER", nullptr);
    // Set only once the dispatch has been issued, so the next BindParticleBuffers call exposes the
    // new weights to the affector's shader.
    m_falloffWeightsValid = true;
}

// Runs the affector's shader over the particle slots, preceded by the falloff kernel if one is
// linked. The technique is not chosen here, so the caller must have selected it on the shader
// beforehand.
void ParticleGPUAffectorNode::DispatchOverParticles(ParticleBufferSet& buffers, RenderContext& ctx,
                                                    BaseShader& shader)
{
    const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
    // Cleared before the empty-grid return and before the weights are generated, so weights from
    // an earlier dispatch are never taken for current ones.
    m_falloffWeightsValid = false;
    if (grid.m_groups == 0)
        return;
    if (m_proceduralFalloffInput.GetNumNodes() > 0)
        GenerateFalloffWeights(buffers, ctx, grid);
    // Binding has to follow the weight generation: done earlier, it would pass a null weight
    // buffer and a zero FALLOFFWEIGHTSVALID to the shader.
    BindParticleBuffers(buffers, shader);
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

// Binds the image of the first linked node as a mask, with the matrix that places it. Render
// targets, image planes and 2D images each supply their own texture and transform; an input that
// is null, empty or linked to another type falls back to the default texture.
void ParticleGPUAffectorNode::BindMaskTexture(BaseShader& shader, Core::NodeInput* input)
{
    Core::Matrix transform;
    D3D11::Texture* texture = nullptr;
    auto* linked = input ? dynamic_cast<Scenegraph::BaseNode*>(input->GetNode(0)) : nullptr;
    if (linked && linked->IsAKindOf(RenderToTextureNode::m_nodeTypeId))
    {
        if (auto* rtt = dynamic_cast<RenderToTextureNode*>(linked))
        {
            texture = rtt->GetOutputTexture();
            Core::Matrix flip;
            // Clip-space y points up while texture rows run down, so y is negated after the
            // projection: a clip position of (0.25, 0.5) becomes (0.25, -0.5).
            flip.SetScaling(1.0f, -1.0f, 1.0f);
            transform = rtt->m_lastViewProjection * flip;
        }
    }
    else if (linked && linked->IsAKindOf(ImagePlaneNode::m_nodeTypeId))
    {
        if (auto* plane = dynamic_cast<ImagePlaneNode*>(linked))
        {
            texture = plane->GetImageTexture();
            // The aspect scale stands on the left of the world matrix, so it stretches the image
            // along the plane's own axes before the plane is rotated and placed.
            transform = plane->GetAspectScale(texture) * plane->m_worldMatrix;
        }
    }
    else if (linked && linked->IsAKindOf(Image2DNode::m_nodeTypeId))
    {
        if (auto* image = dynamic_cast<Image2DNode*>(linked))
        {
            texture = image->GetImageTexture();
            transform = image->GetAspectScale(texture) * image->m_worldMatrix;
        }
    }
    // This also catches a linked node that has no texture yet. Its transform is kept, and only the
    // image is replaced by the default white one.
    if (!texture)
        texture = m_defaultMaskTexture.Get();
    D3D11::Texture* bound = texture;
    shader.SetTextureParam("MASKTEXTURE", &bound);
    shader.SetMatrixBySemantic("MASKTEXTURETRANSFORM", transform);
}

// Picks one modulator from the links and binds it, returning whether that succeeded. Links that
// are switched off, outside their time window or of another type are passed over.
bool ParticleGPUAffectorNode::BindModulator(Core::NodeInput* modulatorInput, RenderContext& ctx, BaseShader& shader,
                                            const char* recordSemantic, const char* textureSemantic,
                                            const char* enabledSemantic)
{
    ParticleGPUModulatorNode* chosen = nullptr;
    const int32_t count = modulatorInput ? modulatorInput->GetNumNodes() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(modulatorInput->GetNode(i));
        if (!node || !node->HasActiveFlag() || !node->IsInTimeWindow(ctx.m_sceneTime) ||
            !node->IsAKindOf(ParticleGPUModulatorNode::m_nodeTypeId))
            continue;
        // There is no break, so the last eligible link wins: with links A, B and C where only C is
        // switched off, B is used.
        if (auto* modulator = dynamic_cast<ParticleGPUModulatorNode*>(node))
            chosen = modulator;
    }
    const bool enabled = chosen && chosen->BindToShader(ctx, shader, recordSemantic, textureSemantic);
    // The flag is written when false as well, so a shader shared between affectors does not keep
    // an earlier true. A null enabledSemantic means the caller relies on the return value alone.
    if (D3D11::ShaderParam* param = enabledSemantic ? shader.GetParamBySemantic(enabledSemantic) : nullptr)
        param->Set(enabled);
    return enabled;
}

EditorObjectRenderer& ParticleGPUAffectorNode::GetEditorRenderer()
{
    // Made on first use, so affectors whose gizmo is never drawn do not pay for a renderer.
    if (!m_editorRenderer)
        m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    return *m_editorRenderer;
}

void ParticleGPUAffectorNode::DrawFalloffGizmo(Scenegraph::RenderContext& ctx, float innerRadius, float outerRadius)
{
    GetEditorRenderer().DrawFalloffSphere(ctx, Core::Vector4(0.8f, 0.8f, 1.0f, 0.7f), m_worldMatrix, innerRadius,
                                        outerRadius);
}

Core::Vector3 ParticleGPUAffectorNode::GetInverseAxisScales(const Core::Matrix& transform)
{
    Core::Vector3 scales;
    float* out[3] = {&scales.x, &scales.y, &scales.z};
    for (int r = 0; r < 3; ++r)
    {
        const Core::Vector3 row = transform.GetRow3(r);
        // The rows hold the transformed axes, so a row's length is the scale along that axis. A
        // scale of 2 gives 0.5, and a collapsed axis of length 0 is clamped to 1e-6 and gives
        // about 1,000,000 instead of infinity.
        const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        *out[r] = 1.0f / std::max(length, kMinAxisLength);
    }
    return scales;
}

} // namespace Halvenmark::Fwd
