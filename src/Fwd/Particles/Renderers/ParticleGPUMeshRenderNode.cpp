/*
 * Computes one transform per visible particle on the GPU and passes the resulting lists to
 * ordinary mesh elements, which draw them instanced. SubmitRenderJobs clears the old particle
 * state and queues PreRender, which needs a new state to be handed over before it runs. PreRender
 * leases the buffers, dispatches the compute technique, copies the instance count and fills in the
 * mesh elements. RenderChildren instead offers the lists left by the last PreRender to the
 * children through the render context. Only the rotations feed from one frame's computation into
 * the next.
 */
#include "Fwd/Particles/Renderers/ParticleGPUMeshRenderNode.h"

#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Gives an empty lease when there is no render cache, so callers must test the result. The counter
// flag asks for the append counter that later supplies the instance count.
D3D11::StructuredBufferLease TakeBuffer(uint32_t count, uint32_t size, bool counter = false)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    return cache->LeaseStructuredBuffer(count, size, false, counter);
}

// An object node that is enabled and shown, else null.
ObjectNode* ShownObjectNode(Core::BaseNode* node)
{
    if (!node || !node->IsAKindOf(ObjectNode::m_nodeTypeId) || !node->m_enabled)
        return nullptr;
    auto* object = dynamic_cast<ObjectNode*>(node);
    // Visibility is an animated number, not a flag: 0.01 counts as shown, 0 as hidden.
    return object && object->m_visible.m_currentValue > 0.0f ? object : nullptr;
}

} // namespace

// The node pointer is null once the renderer has been destroyed, and a job still in a list then
// does nothing.
void ParticleGPUMeshPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->PreRender(ctx, renderManager);
}

void ParticleGPUMeshPostRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->PostRender(ctx, renderManager);
}

ParticleGPUMeshRenderNode::ParticleGPUMeshRenderNode()
{
    m_objectNodes.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUMeshPreRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUMeshPostRender(this));
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUMeshRenderNode/meshRenderEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleMeshRenderShaderSource);
}

ParticleGPUMeshRenderNode::~ParticleGPUMeshRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    static_cast<ParticleGPUMeshPreRender*>(m_preRender.Get())->m_node = nullptr;
    // Both casts rely on the constructor having stored exactly these job types in the base class's
    // members.
    static_cast<ParticleGPUMeshPostRender*>(m_postRender.Get())->m_node = nullptr;
    ReleaseFrameBuffers();
    m_rotationBuffer.Reset();
    // m_shader may be a plain copy of the built-in pointer, so it is cleared before the reference
    // that keeps the effect alive.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

int32_t ParticleGPUMeshRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodes);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUMeshRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_particleSize, &m_rotationRandomness, &m_sizeRandomness,
                                           &m_animationSpeed, &m_animationSpeedRandomness, &m_velocityRotationSpeed})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* ParticleGPUMeshRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

// Replaces the base version without calling it, so whatever this renderer needs queued must be
// queued here.
void ParticleGPUMeshRenderNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // Last frame's state is dropped, so PreRender returns early unless a particle system supplies
    // one again this frame.
    m_particleState = nullptr;
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !m_shader)
        return;
    // Before any pass draws the elements that take this frame's lists.
    if (m_preRender->m_usageRefCount == 0)
    {
        // The pre-lighting pass is the preferred place. A manager without that pass takes the job
        // in its general pre-render list instead.
        if (RenderPass* pass = renderManager->FindRenderPass(kPreLightingPass))
            pass->AddPreJob(m_preRender.Get());
        else
            renderManager->AddPreRenderJob(m_preRender.Get());
    }
    // As with the pre-render job, a usage count above zero means it is already in use, so
    // submitting the node twice adds no second entry.
    if (m_postRender->m_usageRefCount == 0)
        renderManager->AddPostRenderJob(m_postRender.Get());
}

void ParticleGPUMeshRenderNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& sceneCtx,
                                               Scenegraph::BaseRenderManager* rm)
{
    // The transform list is empty before the first successful PreRender and after ResetState, and
    // children are then skipped rather than drawn once without instancing.
    if (!m_transformBuffer || !sceneCtx.m_renderCoreContext)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    const float savedRandomness = ctx.m_frameRateRandomness;
    CloneInstanceBuffers& block = ctx.m_cloneInstance;
    block.Reset();
    block.m_transformBuffer = m_transformBuffer;
    // No separate list of old transforms is kept, so both slots get the same one and a comparison
    // of the two shows no movement.
    block.m_previousTransformBuffer = m_transformBuffer;
    block.m_inverseTransposeBuffer = m_inverseTransposeBuffer;
    block.m_colourBuffer = m_colourBuffer;
    block.m_countBuffer = m_countBuffer;
    ctx.m_frameRateRandomness = m_animationSpeedRandomness.m_currentValue;
    // The push must be matched by the pop below, so do not return from inside the loop.
    ctx.PushNode(this);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (Scenegraph::BaseNode* child = GetChild(i))
            child->Render(this, ctx, rm);
    ctx.PopNode();
    // Clearing the block keeps nodes rendered after this one from being drawn once per particle.
    // The randomness goes back to the value saved on entry.
    block.Reset();
    ctx.m_frameRateRandomness = savedRandomness;
}

// The rotation buffer is left out on purpose: PreRender calls this every frame and still needs the
// previous rotations afterwards.
void ParticleGPUMeshRenderNode::ReleaseFrameBuffers()
{
    m_transformBuffer.Reset();
    m_inverseTransposeBuffer.Reset();
    m_colourBuffer.Reset();
    m_countBuffer.Reset();
}

// Dropping the rotations as well makes the next PreRender lease a cleared buffer, so particles do
// not inherit angles from before the reset.
void ParticleGPUMeshRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseFrameBuffers();
    m_rotationBuffer.Reset();
}

// Call this only after the frame's buffers are leased, because the colour switch at the end
// depends on whether a colour buffer exists.
void ParticleGPUMeshRenderNode::BindParameters(BaseShader& shader, RenderContext& ctx, ParticleBufferSet& state)
{
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "VELOCITYTIMEPREVBUFFER", state.m_previousVelocityTime);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    SetReadable(shader, "MOTIONBUFFER", state.m_motion);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    SetReadable(shader, "PARTICLENORMALBUFFER", state.m_normal);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());
    // The envelope is multiplied by the system's scale: a size of 0.5 at a scale of 2 is bound as
    // 1.0.
    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue * state.m_sizeScale);
    SetFloat(shader, "SIZERANDOMISATION", m_sizeRandomness.m_currentValue);
    SetFloat(shader, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    if (D3D11::ShaderParam* coefficients = shader.GetParamBySemantic("SIZERANDOMISATIONCOEFFS"))
        coefficients->Set(Core::Vector4(m_sizeRandomisationCoefficients[0], m_sizeRandomisationCoefficients[1],
                                        m_sizeRandomisationCoefficients[2], m_sizeRandomisationCoefficients[3]));
    SetInt(shader, "ROTATIONFOLLOWSDIRECTION", m_rotationMode);
    SetFloat(shader, "VELOCITYROTATIONSPEED", m_velocityRotationSpeed.m_currentValue);
    SetFloat(shader, "ANIMATIONSPEEDRANDOMNESS", m_animationSpeedRandomness.m_currentValue);
    // The time step lets the effect advance rotations at a rate that does not depend on the frame
    // rate.
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    BindEmitterMask(shader);
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
    // Taken from the lease itself and not from m_useColours, so the effect is told to write
    // colours only when there is a buffer to receive them.
    SetUint(shader, "WRITECOLOURS", m_colourBuffer ? 1u : 0u);
}

void ParticleGPUMeshRenderNode::PreRender(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    if (!m_particleState || !m_particleState->IsCreated() || !shader)
        return;
    ParticleBufferSet& state = *m_particleState;
    const uint32_t capacity = state.m_capacity;
    // The dispatch must see the particle system's world matrix, while later jobs expect the old
    // one. Every exit from here on therefore has to restore it and update the derived matrices
    // again.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = state.m_worldMatrix;
    ctx.UpdateWorldMatrices();

    ReleaseFrameBuffers();
    // Only this list has a counter, since its length is the number of instances. It is sized for
    // the worst case of every slot being visible: 1000 slots take 64,000 bytes.
    m_transformBuffer = TakeBuffer(capacity, kTransformBytes, true);
    m_inverseTransposeBuffer = TakeBuffer(capacity, kTransformBytes);
    // The new rotations need their own buffer because Direct3D 11 does not allow one resource to
    // be read and written through views in the same dispatch.
    D3D11::StructuredBufferLease rotation = TakeBuffer(capacity, kVectorBytes);
    if (m_useColours)
        m_colourBuffer = TakeBuffer(capacity, kVectorBytes);
    // A first frame, or one after a reset, starts every rotation from zero.
    if (!m_rotationBuffer || m_rotationBuffer->m_elementCount < capacity)
    {
        // A buffer that is large enough is kept, but growing from 1000 to 2000 slots replaces it,
        // and all rotations start again.
        m_rotationBuffer.Reset();
        m_rotationBuffer = TakeBuffer(capacity, kVectorBytes);
        // Zero bits are also the float 0.0, so an integer clear is enough for these vectors.
        if (m_rotationBuffer)
            m_rotationBuffer->ClearUAVUint(0);
    }
    if (!m_transformBuffer || !m_inverseTransposeBuffer || !rotation || !m_rotationBuffer ||
        (m_useColours && !m_colourBuffer))
    {
        // One missing buffer abandons the whole frame's lists. With the transform list empty,
        // RenderChildren draws nothing, while the stored rotations, if present, survive for the
        // next attempt.
        rotation.Reset();
        ReleaseFrameBuffers();
        ctx.m_worldMatrix = savedWorld;
        ctx.UpdateWorldMatrices();
        return;
    }

    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("EvaluateParticleTransforms");
    if (technique && shader->SetTechnique(technique))
    {
        ComputeProfileLabel label("EvaluateParticleTransforms");
        BindParameters(*shader, ctx, state);
        // The extra zero resets the append counter as the view is bound. Without it, new
        // transforms would be appended after the count left by an earlier use.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWPARTICLETRANSFORMBUFFER"))
            param->Set(m_transformBuffer->m_unorderedAccessView.Get(), 0u);
        SetWritable(*shader, "RWPARTICLEINVERSETRANSPOSEBUFFER", m_inverseTransposeBuffer);
        SetWritable(*shader, "RWPARTICLEROTATIONBUFFER", rotation);
        SetWritable(*shader, "RWPARTICLECOLOURBUFFER", m_colourBuffer);
        SetReadable(*shader, "PARTICLEROTATIONBUFFER", m_rotationBuffer);
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
        // The effect gets the same x count that the dispatch uses, so the two must come from one
        // calculation.
        SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
        shader->Dispatch(ctx, groups.x, groups.y, groups.z);
        // Views are released straight after the dispatch, because Direct3D 11 will not let a
        // buffer be read by the draws while it is still bound for writing.
        SetWritable(*shader, "RWPARTICLETRANSFORMBUFFER", nullptr);
        SetWritable(*shader, "RWPARTICLEINVERSETRANSPOSEBUFFER", nullptr);
        SetWritable(*shader, "RWPARTICLEROTATIONBUFFER", nullptr);
        SetWritable(*shader, "RWPARTICLECOLOURBUFFER", nullptr);
        SetReadable(*shader, "PARTICLEROTATIONBUFFER", nullptr);
    }
    // This frame's rotations are the next frame's previous ones.
    m_rotationBuffer = std::move(rotation);

    m_countBuffer = TakeBuffer(kCountElements, 4);
    if (m_countBuffer)
    {
        // The count copy fills a single element, so the clear gives the others a defined value of
        // zero.
        m_countBuffer->ClearUAVUint(0);
        m_transformBuffer->CopyCountToBuffer(m_countBuffer);
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();

    // Without a manager there are no elements to fill in, but the lists stay available to
    // RenderChildren.
    if (!renderManager)
        return;
    // Linked nodes and children are treated alike. A node that is both is simply given the same
    // lists twice.
    for (int32_t i = 0; i < m_objectNodes.GetNumNodes(); ++i)
        InstanceNodeElements(*renderManager, m_objectNodes.GetNode(i));
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        InstanceNodeElements(*renderManager, GetChild(i));
}

// Works on elements that already exist in the manager, so it must run after they are gathered and
// before the passes draw them.
void ParticleGPUMeshRenderNode::InstanceNodeElements(RenderManager& manager, Core::BaseNode* node)
{
    const ObjectNode* object = ShownObjectNode(node);
    if (!object)
        return;
    Core::Array<RenderElement*> elements;
    manager.GetMeshElementsOfNode(elements, object);
    for (RenderElement* element : elements)
    {
        auto* mesh = dynamic_cast<MeshRenderElement*>(element);
        // A node can own other kinds of element, which have no instance block and are passed over.
        if (!mesh)
            continue;
        // Identity transforms around the instances: the particle
        // transforms already place each mesh in the world.
        CloneInstanceBuffers& instances = mesh->m_cloneInstances;
        instances.Reset();
        instances.m_transformBuffer = m_transformBuffer;
        instances.m_previousTransformBuffer = m_transformBuffer;
        instances.m_inverseTransposeBuffer = m_inverseTransposeBuffer;
        instances.m_colourBuffer = m_colourBuffer;
        instances.m_countBuffer = m_countBuffer;
        // Stored on the element because it is drawn later, when the value RenderChildren puts in
        // the context is no longer set.
        mesh->m_frameRateRandomness = m_animationSpeedRandomness.m_currentValue;
    }
}

} // namespace Halvenmark::Fwd
