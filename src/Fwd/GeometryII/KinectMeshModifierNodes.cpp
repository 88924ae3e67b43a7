/*
 * Changes a mesh held in GPU buffers by running compute techniques of one shared effect over it.
 * ApplyTree walks the modifiers depth first, and each Apply works on the buffers its predecessors
 * left in the mesh node. Vertex data is edited in place, while a pass that drops or adds faces
 * writes a fresh leased list and hands it to the node with SetFaces. The cloner leaves the node's
 * mesh alone: it builds its own set of buffers there and binds them later in AddMeshDraws. As the
 * effect is shared, each pass clears its buffer bindings when it is done.
 */
#include "Fwd/GeometryII/KinectMeshModifierNodes.h"

#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kKinectMeshGeneratorShader;
extern const size_t kKinectMeshGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Without a device or render services the built-in effect stays empty, and GetEffect then returns
// null unless m_shader is set.
KinectMeshModifierBaseNode::KinectMeshModifierBaseNode()
{
    // The device is tested first, so the services are not asked for when there is none.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_defaultGeneratorShader =
            services->SharedBuiltInEffect(KinectMeshNode::kEffectName, EmbeddedEffectBlob::kKinectMeshGeneratorShader,
                                          EmbeddedEffectBlob::kKinectMeshGeneratorShaderSize);
}

KinectMeshModifierBaseNode::~KinectMeshModifierBaseNode()
{
    m_defaultGeneratorShader.Reset();
}

BaseShader* KinectMeshModifierBaseNode::GetEffect() const
{
    // m_shader is a plain pointer: this class takes no reference to it, so whoever sets it must
    // keep the effect alive.
    return m_shader ? m_shader : m_defaultGeneratorShader.Get();
}

// The active flag gates this modifier's own Apply and not the descent. If A is inactive and has
// the children B and C, B and then C still run. Children run after their parent and so see the
// mesh it has already changed.
void KinectMeshModifierBaseNode::ApplyTree(RenderContext& ctx, KinectMeshNode& node)
{
    if (HasActiveFlag())
        Apply(ctx, node);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (child && child->IsAKindOf(m_nodeTypeId))
            if (auto* modifier = dynamic_cast<KinectMeshModifierBaseNode*>(child))
                modifier->ApplyTree(ctx, node);
    }
}

int32_t KinectMeshSmoothNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the first slots and returns how many it used, which is where this
    // class's own envelope goes.
    int32_t count = KinectMeshModifierBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_iterations);
    return count;
}

void KinectMeshSmoothNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    const float iterations = m_iterations.m_currentValue;
    // Written as a negated test so that NaN is refused along with values below 1; an envelope at
    // 0.9 does nothing.
    if (!(iterations >= 1.0f) || !node.m_positionBuffer)
        return;
    // The cap comes before the cast because converting a float beyond the range of int32_t is
    // undefined. The cast drops the fraction, so 2.7 gives 2 passes.
    node.Smooth(ctx, int32_t(std::min(iterations, 1.0e6f)), GetEffect());
}

// When this returns false the effect's image parameters have not been touched and may hold an
// earlier image. Callers must then avoid the techniques that use them: the project modifier
// returns, and the collapse and extrude modifiers pick their variant without an image.
bool SetKinectProjectedImage(BaseShader& effect, const Scenegraph::NodeInput& input, float time)
{
    bool found = false;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = input.GetNode(i);
        // The start time is scaled by 0.01 before it is subtracted, which gives the plane's local
        // time. With a time of 12 and a start of 500, the plane is asked whether it is active at
        // 12 - 5 = 7.
        if (!node || !node->m_enabled || !node->IsActiveAt(time - float(node->m_startTime) * 0.01f) ||
            !node->IsAKindOf(ImagePlaneNode::m_nodeTypeId))
            continue;
        auto* plane = dynamic_cast<ImagePlaneNode*>(node);
        D3D11::Texture* texture = plane ? plane->GetImageTexture() : nullptr;
        if (!texture)
            continue;
        Core::Matrix inverse;
        inverse.Invert(plane->m_worldMatrix, false);
        // The loop does not stop here: a later usable plane overwrites all three parameters
        // together, so the texture and its matrices always belong to the same plane.
        effect.SetParam("PROJECTIMAGE", texture);
        effect.SetMatrixParam("PROJECTIMAGETRANSFORM", plane->m_worldMatrix);
        effect.SetMatrixParam("PROJECTIMAGEINVERSETRANSFORM", inverse);
        found = true;
    }
    return found;
}

KinectMeshProjectImageNode::KinectMeshProjectImageNode()
{
    // This limits one input. The collapse and extrude classes set no such limit on theirs, which
    // is why SetKinectProjectedImage tests the kind of each node itself.
    m_projectImageInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
}

int32_t KinectMeshProjectImageNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_projectImageInput);
    // Inputs go the other way round from envelopes: this class's own come first, and the base
    // class gets the rest of the array with the capacity reduced to match.
    return count + KinectMeshModifierBaseNode::GetInputs(out + count, capacity - count);
}

int32_t KinectMeshProjectImageNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = KinectMeshModifierBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_alpha);
    return count;
}

void KinectMeshProjectImageNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    BaseShader* effect = GetEffect();
    D3D11::RenderTargetCache* cache = RenderServices::Current() ? RenderServices::Current()->Cache() : nullptr;
    // The image is set last in this chain because it needs a valid effect, and so that nothing is
    // written to the shared effect when the mesh or the cache is missing.
    if (!effect || !cache || !node.m_positionBuffer || !SetKinectProjectedImage(*effect, m_projectImageInput, ctx.m_time))
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    effect->SetFloatParam("PROJECTIMAGEALPHA", m_alpha.m_currentValue);
    effect->SetIntParam("PROJECTIMAGEBLENDMODE", m_blendMode);
    // Either pointer may be null; each mode below tests the one it dispatches with.
    D3D11::DrawIndirectArgumentBuffer* faceArgs = node.GetFaceDispatchArgs();
    D3D11::DrawIndirectArgumentBuffer* vertexArgs = node.GetVertexDispatchArgs();
    // A mode other than kCutHoles falls through to colouring.
    if (m_mode == kCutHoles)
    {
        if (!node.m_faceBuffer || !faceArgs || !SelectTechnique(*effect, "ProjectImageCutHoles"))
            return;
        // The faces that remain are written to a second list while the old one is read. Cutting
        // adds no faces, so the old list's size is enough.
        D3D11::StructuredBufferLease faces = cache->LeaseStructuredBuffer(
            node.m_faceBuffer->m_elementCount, node.m_faceBuffer->m_elementSize, false, true);
        if (!faces)
            return;
        // The clear and the counter reset make the result independent of what the leased buffer
        // held before: entries that are not written read as no face, and the count starts at 0.
        faces->ClearUAVUint(KinectMeshNode::kNoVertex);
        faces->ResetCounter();
        effect->SetStructuredBufferParam("POSITIONBUFFER", node.m_positionBuffer.Get());
        effect->SetStructuredBufferParam("COUNTBUFFER", node.m_vertexCountBuffer.Get());
        effect->SetStructuredBufferParam("MESHINDEXBUFFER", node.m_faceBuffer.Get());
        effect->SetStructuredBufferParam("RWINDEXBUFFER", faces.Get());
        effect->DispatchIndirect(ctx, *faceArgs);
        // D3D11 does not let a buffer be bound for reading and writing at once, so the bindings
        // are cleared before later passes use these buffers in other roles.
        for (const char* semantic : {"POSITIONBUFFER", "COUNTBUFFER", "MESHINDEXBUFFER", "RWINDEXBUFFER"})
            effect->SetStructuredBufferParam(semantic, nullptr);
        // The lease moves to the node, so `faces` must not be used after this.
        node.SetFaces(ctx, std::move(faces));
        return;
    }
    // Colours are written in place, one dispatch over the vertices. No count changes, so neither
    // the face list nor the dispatch arguments need renewing.
    if (!vertexArgs || !SelectTechnique(*effect, "ProjectImageColours"))
        return;
    effect->SetStructuredBufferParam("POSITIONBUFFER", node.m_positionBuffer.Get());
    effect->SetStructuredBufferParam("RWCOLOURBUFFER", node.m_colourBuffer.Get());
    effect->DispatchIndirect(ctx, *vertexArgs);
    effect->SetStructuredBufferParam("POSITIONBUFFER", nullptr);
    effect->SetStructuredBufferParam("RWCOLOURBUFFER", nullptr);
}

int32_t KinectMeshCollapseNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_projectImageInput);
    return count + KinectMeshModifierBaseNode::GetInputs(out + count, capacity - count);
}

int32_t KinectMeshCollapseNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = KinectMeshModifierBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_iterations);
    return count;
}

// Builds a map from each vertex to the one it merges into, spreads it along the mesh edges for the
// given number of passes, then rewrites the faces through the map.
void KinectMeshCollapseNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    const float iterations = m_iterations.m_currentValue;
    BaseShader* effect = GetEffect();
    D3D11::RenderTargetCache* cache = RenderServices::Current() ? RenderServices::Current()->Cache() : nullptr;
    if (!(iterations >= 1.0f) || !node.m_positionBuffer || !effect || !cache)
        return;
    const int32_t passes = int32_t(std::min(iterations, 1.0e6f));
    // The edges have to be built before node.m_edgeBuffer is tested below, and again for each run,
    // since the remap passes write to that buffer.
    node.BuildEdges(ctx, effect);
    ComputeProfileLabel label("KinectCollapseMesh");
    const bool image = SetKinectProjectedImage(*effect, m_projectImageInput, ctx.m_time);
    const char* technique = image ? "CollapseVerticesImage" : "CollapseVertices";
    D3D11::DrawIndirectArgumentBuffer* vertexArgs = node.GetVertexDispatchArgs();
    D3D11::DrawIndirectArgumentBuffer* faceArgs = node.GetFaceDispatchArgs();
    // All three techniques are looked up before the first collapse dispatch, so an effect that
    // lacks one cannot leave the edges remapped and the faces not.
    if (!vertexArgs || !faceArgs || !node.m_faceBuffer || !node.m_edgeBuffer ||
        !SelectTechnique(*effect, "CollapseVerticesRemapEdges") ||
        !SelectTechnique(*effect, "CollapseVerticesRemapFaces") || !SelectTechnique(*effect, technique))
        return;
    D3D11::StructuredBufferLease indexMap =
        cache->LeaseStructuredBuffer(node.m_positionBuffer->m_elementCount, 4, false, false);
    if (!indexMap)
        return;
    // The map has one 4-byte entry for each slot of the position buffer. Starting at kNoVertex
    // keeps an unassigned vertex apart from one mapped to vertex 0.
    indexMap->ClearUAVUint(KinectMeshNode::kNoVertex);
    auto bindMesh = [&] {
        effect->SetStructuredBufferParam("POSITIONBUFFER", node.m_positionBuffer.Get());
        effect->SetStructuredBufferParam("UVBUFFER", node.m_uvBuffer.Get());
        effect->SetStructuredBufferParam("COLOURBUFFER", node.m_colourBuffer.Get());
        effect->SetStructuredBufferParam("EDGEOFFSETCOUNTBUFFER", node.m_edgeOffsetCountBuffer.Get());
        effect->SetStructuredBufferParam("RWINDEXMAPBUFFER", indexMap.Get());
        effect->SetStructuredBufferParam("RWEDGEBUFFER", node.m_edgeBuffer.Get());
    };
    // Holds the six names bindMesh sets and the two of the face pass, so that one unbind serves
    // both. A new binding must be added here too.
    const char* const semantics[] = {"POSITIONBUFFER", "UVBUFFER", "COLOURBUFFER", "EDGEOFFSETCOUNTBUFFER",
                                     "RWINDEXMAPBUFFER", "RWEDGEBUFFER", "RWMESHINDEXBUFFER", "INDEXMAPBUFFER"};
    auto unbind = [&] {
        for (const char* semantic : semantics)
            effect->SetStructuredBufferParam(semantic, nullptr);
    };
    // One dispatch chooses the centres, then each pass carries the map further. Iterations of 3.8
    // give 3 passes: 1 + 3 dispatches over the vertices and a final one over the faces.
    SelectTechnique(*effect, technique);
    bindMesh();
    effect->DispatchIndirect(ctx, *vertexArgs);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        SelectTechnique(*effect, "CollapseVerticesRemapEdges");
        bindMesh();
        effect->DispatchIndirect(ctx, *vertexArgs);
    }
    // The index map was bound for writing and is read next as INDEXMAPBUFFER, so the write binding
    // must go first.
    unbind();
    SelectTechnique(*effect, "CollapseVerticesRemapFaces");
    // Faces are rewritten where they stand and their number is unchanged, so SetFaces is not
    // called.
    effect->SetStructuredBufferParam("RWMESHINDEXBUFFER", node.m_faceBuffer.Get());
    effect->SetStructuredBufferParam("INDEXMAPBUFFER", indexMap.Get());
    effect->DispatchIndirect(ctx, *faceArgs);
    unbind();
}

int32_t KinectMeshExtrudeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_projectImageInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_extrudeTransformInput);
    return count + KinectMeshModifierBaseNode::GetInputs(out + count, capacity - count);
}

void KinectMeshExtrudeNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    const float distance = m_extrudeDistance.m_currentValue;
    BaseShader* effect = GetEffect();
    D3D11::RenderTargetCache* cache = RenderServices::Current() ? RenderServices::Current()->Cache() : nullptr;
    // The size of the distance is tested, so -0.5 passes while 0.0005, zero and NaN are skipped.
    if (!node.m_positionBuffer || !node.m_faceBuffer || !(std::fabs(distance) >= 0.001f) || !effect || !cache ||
        !node.GetFaceDispatchArgs())
        return;
    ComputeProfileLabel label("KinectExtrudeMesh");
    const bool image = SetKinectProjectedImage(*effect, m_projectImageInput, ctx.m_time);
    if (!SelectTechnique(*effect, image ? "ExtrudeFacesImage" : "ExtrudeFaces"))
        return;
    Core::Matrix transform;
    // The first connected node alone supplies the transform; with none, the matrix stays as
    // default-constructed.
    if (m_extrudeTransformInput.GetNumNodes() > 0 && m_extrudeTransformInput.GetNode(0))
        transform = m_extrudeTransformInput.GetNode(0)->m_worldMatrix;
    effect->SetFloatParam("EXTRUDEDISTANCE", distance);
    effect->SetIntParam("EXTRUDEPOINTS", m_extrudePoints);
    effect->SetParam("EXTRUDECOLOUR", m_extrudeColour);
    effect->SetFloatParam("MINEXTRUDEPOLYAREA", m_minExtrudePolyArea.m_currentValue);
    effect->SetMatrixParam("EXTRUDETRANSFORM", transform);
    effect->SetFloatParam("CURRENTTIME", ctx.m_time);
    // The new list is cleared to no face: the passes after this one read
    // the entries just past its count.
    D3D11::StructuredBufferLease faces =
        cache->LeaseStructuredBuffer(node.m_faceBuffer->m_elementCount + kExtraFaces, 16, false, true);
    // The new list is sized from the one the node holds now: 10000 entries lead to 11024.
    if (!faces)
        return;
    faces->ClearUAVUint(KinectMeshNode::kNoVertex);
    faces->ResetCounter();
    // The vertex buffers and the vertex count are bound for writing because extruding can add
    // vertices as well as faces.
    effect->SetStructuredBufferParam("RWPOSITIONBUFFER", node.m_positionBuffer.Get());
    effect->SetStructuredBufferParam("RWUVBUFFER", node.m_uvBuffer.Get());
    effect->SetStructuredBufferParam("RWCOLOURBUFFER", node.m_colourBuffer.Get());
    effect->SetStructuredBufferParam("RWCOUNTBUFFER", node.m_vertexCountBuffer.Get());
    effect->SetStructuredBufferParam("MESHINDEXBUFFER", node.m_faceBuffer.Get());
    effect->SetStructuredBufferParam("RWINDEXBUFFER", faces.Get());
    // These arguments still describe the old list, which is the one being read, so the dispatch
    // must come before SetFaces.
    effect->DispatchIndirect(ctx, *node.GetFaceDispatchArgs());
    for (const char* semantic :
         {"RWPOSITIONBUFFER", "RWUVBUFFER", "RWCOLOURBUFFER", "RWCOUNTBUFFER", "MESHINDEXBUFFER", "RWINDEXBUFFER"})
        effect->SetStructuredBufferParam(semantic, nullptr);
    node.SetFaces(ctx, std::move(faces));
    // The vertex count may have grown on the GPU, and later modifiers dispatch over vertices with
    // these arguments. Cutting holes reads that count without writing it and needs no such step.
    node.GenerateVertexDispatchArgs(ctx);
}

KinectMeshClonerNode::KinectMeshClonerNode()
{
    // The argument buffers outlive each trail. Their contents matter once m_accumulatedPositions
    // is set, which Apply does after filling them.
    m_accumulatedVertexArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_accumulatedFaceArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_accumulatedDrawArgs =
        D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    m_accumulatedGeometry = Core::MakeRefAdopted(new BaseGeometry());
}

// The trail goes back to the cache with the modifier.
KinectMeshClonerNode::~KinectMeshClonerNode()
{
    // A virtual call from a destructor runs this class's version, so an override in a derived
    // class is not reached from here.
    ReleaseAccumulation();
}

int32_t KinectMeshClonerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = KinectMeshModifierBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_spacing, &m_timeOffset, &m_active, &m_fadeRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Apply and AddMeshDraws test m_accumulatedPositions alone to learn whether a trail exists, so the
// five leases must be set and released together.
void KinectMeshClonerNode::ReleaseAccumulation()
{
    m_accumulatedPositions.Reset();
    m_accumulatedColours.Reset();
    m_accumulatedFaces.Reset();
    m_accumulatedVertexCount.Reset();
    m_accumulatedFaceCount.Reset();
}

// Each copy builds a complete new trail, with the current mesh first and the old trail behind it,
// and then replaces the old one.
void KinectMeshClonerNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    // Drops the trail at the start of the timeline, before the checks below, so it happens even
    // when no copy can be made.
    if (ctx.m_time < 0.05f)
        ReleaseAccumulation();
    BaseShader* effect = GetEffect();
    D3D11::RenderTargetCache* cache = RenderServices::Current() ? RenderServices::Current()->Cache() : nullptr;
    if (!node.m_positionBuffer || !effect || !cache || !m_accumulatedVertexArgs || !m_accumulatedFaceArgs)
        return;
    // The timer also runs down while "Active" is off, so switching it on can take a copy at once.
    // With a "Time Offset" of 0.5 and steps of 0.25 it goes 0.25, 0, -0.25, and the third call
    // copies, as 0 is not yet below zero.
    m_timer -= ctx.m_timeStep;
    if (!(m_timer < 0.0f) || !(m_active.m_currentValue > 0.001f))
        return;
    // The old trail is read while the new one is written, so both exist until the swap at the end.
    // At 262144 entries, positions and faces take 4 MiB each and colours 1 MiB, for each trail.
    D3D11::StructuredBufferLease positions = cache->LeaseStructuredBuffer(kCloneCapacity, 16, false, false);
    D3D11::StructuredBufferLease colours = cache->LeaseStructuredBuffer(kCloneCapacity, 4, false, false);
    D3D11::StructuredBufferLease faces = cache->LeaseStructuredBuffer(kCloneCapacity, 16, false, true);
    D3D11::StructuredBufferLease offset = cache->LeaseStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBufferLease vertexCount = cache->LeaseStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBufferLease faceCount = cache->LeaseStructuredBuffer(4, 4, false, false);
    // A failed lease returns before the timer is reset, so the old trail stays and the next call
    // tries again.
    if (!positions || !colours || !faces || !offset || !vertexCount || !faceCount)
        return;
    // Cleared to no face: passes read the entries past the count.
    faces->ClearUAVUint(KinectMeshNode::kNoVertex);
    faces->ResetCounter();
    offset->ClearUAVUint(0);
    // Lists the names bound by any pass below; unbind clears them all after each one, as buffers
    // change between reading and writing.
    const char* const semantics[] = {"RWPOSITIONBUFFER", "RWCOLOURBUFFER", "RWINDEXBUFFER", "POSITIONBUFFER",
                                     "UVBUFFER", "MESHCOLOURBUFFER", "MESHINDEXBUFFER", "COUNTBUFFER",
                                     "VERTEXOFFSETBUFFER", "RWCOUNTBUFFER", "RWARGSBUFFER"};
    auto unbind = [&] {
        for (const char* semantic : semantics)
            effect->SetStructuredBufferParam(semantic, nullptr);
    };
    // Appends one source mesh to the new trail, vertices first and then faces, with vertexOffset
    // telling the shader where its vertices begin. Both argument pointers must be non-null; the
    // callers see to that.
    auto copy = [&](D3D11::StructuredBuffer* sourcePositions, D3D11::StructuredBuffer* sourceColours,
                    D3D11::StructuredBuffer* sourceFaces, D3D11::StructuredBuffer* count,
                    D3D11::StructuredBuffer* vertexOffset, D3D11::DrawIndirectArgumentBuffer* vertexArgs,
                    D3D11::DrawIndirectArgumentBuffer* faceArgs) {
        for (int pass = 0; pass < 2; ++pass)
        {
            if (!SelectTechnique(*effect, pass == 0 ? "CopyMeshVertices" : "CopyMeshFaces"))
                continue;
            effect->SetStructuredBufferParam("RWPOSITIONBUFFER", positions.Get());
            effect->SetStructuredBufferParam("RWCOLOURBUFFER", colours.Get());
            effect->SetStructuredBufferParam("RWINDEXBUFFER", faces.Get());
            effect->SetStructuredBufferParam("POSITIONBUFFER", sourcePositions);
            effect->SetStructuredBufferParam("UVBUFFER", node.m_uvBuffer.Get());
            effect->SetStructuredBufferParam("MESHCOLOURBUFFER", sourceColours);
            effect->SetStructuredBufferParam("MESHINDEXBUFFER", sourceFaces);
            effect->SetStructuredBufferParam("COUNTBUFFER", count);
            effect->SetStructuredBufferParam("VERTEXOFFSETBUFFER", vertexOffset);
            effect->SetFloatParam("ZOFFSET", m_spacing.m_currentValue);
            // For example, a "Fade Rate" of 0.5 and a step of 0.02 give a factor of 0.99. The old
            // trail passes through here at every copy, so older meshes are faded and shifted again
            // each time.
            effect->SetFloatParam("FADEOUTRATE", 1.0f - m_fadeRate.m_currentValue * ctx.m_timeStep);
            effect->DispatchIndirect(ctx, pass == 0 ? *vertexArgs : *faceArgs);
            unbind();
        }
    };
    if (node.GetVertexDispatchArgs() && node.GetFaceDispatchArgs() && node.m_faceBuffer)
        copy(node.m_positionBuffer.Get(), node.m_colourBuffer.Get(), node.m_faceBuffer.Get(),
             node.m_vertexCountBuffer.Get(), offset.Get(), node.GetVertexDispatchArgs(), node.GetFaceDispatchArgs());
    // The node's vertex count serves as the offset: with 5000 vertices in the mesh, the old trail
    // starts at 5000. Its faces follow the mesh's because the counter is not reset between the
    // calls. As the oldest copies lie last, they are the first to run past kCloneCapacity, here
    // after 52 whole copies.
    if (m_accumulatedPositions)
        copy(m_accumulatedPositions.Get(), m_accumulatedColours.Get(), m_accumulatedFaces.Get(),
             m_accumulatedVertexCount.Get(), node.m_vertexCountBuffer.Get(), m_accumulatedVertexArgs.Get(),
             m_accumulatedFaceArgs.Get());
    offset.Reset();

    vertexCount->ClearUAVUint(0);
    // On the first copy there is no earlier count and null is bound; D3D11 reads an unbound buffer
    // as 0, which leaves the mesh's own vertices.
    if (SelectTechnique(*effect, "GenerateCloneVertexCount"))
    {
        effect->SetStructuredBufferParam("RWCOUNTBUFFER", vertexCount.Get());
        effect->SetStructuredBufferParam("COUNTBUFFER", m_accumulatedVertexCount.Get());
        effect->SetStructuredBufferParam("VERTEXOFFSETBUFFER", node.m_vertexCountBuffer.Get());
        effect->Dispatch(ctx, 1, 1, 1);
        unbind();
    }
    // Turns a count that exists on the GPU into dispatch arguments, with kCloneCapacity passed as
    // the upper limit. It must run after the old trail is copied, since that copy dispatches with
    // the same argument buffers.
    auto dispatchArgs = [&](D3D11::StructuredBuffer* count, D3D11::DrawIndirectArgumentBuffer& arguments) {
        if (!SelectTechnique(*effect, "GenerateDispatchArgs"))
            return;
        effect->SetUIntParam("MAXCOUNT", kCloneCapacity);
        effect->SetStructuredBufferParam("COUNTBUFFER", count);
        effect->SetStructuredBufferParam("RWARGSBUFFER", arguments.GetWritableBuffer());
        effect->Dispatch(ctx, 1, 1, 1);
        unbind();
        arguments.UpdateCountBuffer(nullptr);
    };
    dispatchArgs(vertexCount.Get(), *m_accumulatedVertexArgs);
    if (m_accumulatedDrawArgs)
        m_accumulatedDrawArgs->UpdateCountBuffer(faces.Get());
    faceCount->ClearUAVUint(0);
    // The append counter is not part of the buffer's contents, so it is copied to an ordinary
    // buffer that the shader can read.
    faces->CopyCountToBuffer(faceCount.Get());
    dispatchArgs(faceCount.Get(), *m_accumulatedFaceArgs);

    // The swap waits until no pass needs the old trail; each assignment gives up the lease held
    // before.
    m_accumulatedVertexCount = std::move(vertexCount);
    m_accumulatedFaceCount = std::move(faceCount);
    m_accumulatedPositions = std::move(positions);
    m_accumulatedColours = std::move(colours);
    m_accumulatedFaces = std::move(faces);
    // The wait restarts in full and the overshoot is not carried over, so an offset of 0.5 with
    // steps of 0.25 copies every 0.75. An offset of 0 copies on every call with a positive step.
    m_timer = m_timeOffset.m_currentValue;
}

void KinectMeshClonerNode::AddMeshDraws(RenderContext& ctx, RenderManager*, KinectMeshNode&, BaseShader* effect)
{
    // "Active" is not tested: once it is off, the trail can still be drawn but no longer grows or
    // fades.
    if (!m_accumulatedPositions || !effect || !m_accumulatedGeometry || !m_accumulatedDrawArgs)
        return;
    effect->SetStructuredBufferParam("MESHPOSITIONBUFFER", m_accumulatedPositions.Get());
    effect->SetStructuredBufferParam("MESHCOLOURBUFFER", m_accumulatedColours.Get());
    effect->SetStructuredBufferParam("MESHINDEXBUFFER", m_accumulatedFaces.Get());
    effect->SetStructuredBufferParam("FACECOUNTBUFFER", m_accumulatedFaceCount.Get());
    // An indirect draw takes its counts from the argument buffer, which Apply updates from the
    // face list, so these fixed values do not follow the length of the trail.
    m_accumulatedGeometry->m_vertexCount = 307200;
    m_accumulatedGeometry->m_primitiveCount = 307200;
    m_accumulatedGeometry->m_topology = 1;
    m_accumulatedGeometry->DrawIndirect(ctx, effect, nullptr, m_accumulatedDrawArgs.Get());
}

} // namespace Halvenmark::Fwd
