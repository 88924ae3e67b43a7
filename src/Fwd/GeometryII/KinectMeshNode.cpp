/*
 * Builds a triangle mesh on the GPU from camera colour and depth images, or from a geometry image,
 * and queues it for drawing as a surface and as lines. Control runs from SubmitRenderJobs through
 * ResolveSources to GenerateMesh, which makes vertices, joins them into faces, smooths, lets child
 * nodes change the result and then compacts it. The passes share one generator effect and hand
 * their results on through leased buffers kept as members. Element counts live on the GPU, so
 * indirect dispatch and draw arguments must be regenerated after a counted list changes.
 * ReadBackMesh and WriteKinectMeshObj take the finished mesh to the CPU and to OBJ text.
 */
#include "Fwd/GeometryII/KinectMeshNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/File/Stream.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/GeometryII/KinectMeshModifierNodes.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kKinectMeshGeneratorShader;
extern const size_t kKinectMeshGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

// Strides of the leased buffers, which must agree with the effect's element types. ReadBackMesh
// relies on them too: a position is read as four floats (16 bytes), a UV as two floats and a face
// as four 32-bit indices.
constexpr uint32_t kKinectPositionBytes = 16;
constexpr uint32_t kKinectUvBytes = 8;
constexpr uint32_t kKinectWordBytes = 4;
constexpr uint32_t kKinectFaceBytes = 16;
constexpr uint32_t kKinectPairBytes = 8;
constexpr uint32_t kKinectCountElements = 4;
// Sizes the edge list in BuildEdges: room for this many pairs for each vertex the position buffer
// can hold, so 1000 vertices lease 8000 pairs.
constexpr uint32_t kKinectEdgesPerVertex = 8;
constexpr uint32_t kMeshDrawCount = 307200;
constexpr uint32_t kLineListTopology = 2;
constexpr uint32_t kMaxDrawIndices = 16777216;

// Every buffer semantic of the effect: unbound after each pass, so that no
// pass keeps a buffer the cache may lend to someone else.
const char* const kKinectBufferSemantics[] = {
    "POSITIONBUFFER", "RWPOSITIONBUFFER", "UVBUFFER", "RWUVBUFFER", "MESHCOLOURBUFFER", "COLOURBUFFER",
    "RWCOLOURBUFFER", "INDEXMAPBUFFER", "RWINDEXMAPBUFFER", "MESHINDEXBUFFER", "RWINDEXBUFFER",
    "EDGECOUNTERBUFFER", "RWEDGECOUNTERBUFFER", "EDGEOFFSETCOUNTBUFFER", "RWEDGEOFFSETCOUNTBUFFER", "EDGEBUFFER",
    "RWEDGEBUFFER", "RWNORMALBUFFER", "USEDVERTEXBUFFER", "RWUSEDVERTEXBUFFER", "COUNTBUFFER", "RWCOUNTBUFFER",
    "RWLINECOUNTBUFFER", "RWARGSBUFFER", "RWRENDERINDEXBUFFER", "RWLINEINDEXBUFFER",
    "RWRENDERINDEXSTRUCTUREDBUFFER", "RWPOLYGONOFFSETCOUNTBUFFER", "RWPOLYGONINDEXBUFFER"};

// A semantic may be a read or a write view, so both are cleared. The casts pick the overload,
// since a bare nullptr would fit several. Direct3D 11 does not allow a buffer to be bound for
// reading and writing at once, so a view left behind would disturb the next pass that uses the
// same buffer the other way.
void UnbindKinectBuffers(BaseShader& shader)
{
    for (const char* semantic : kKinectBufferSemantics)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        }
}

// An effect without the semantic is skipped silently, and a null buffer binds a null view. Passes
// can therefore bind optional inputs, such as the edge buffers in Smooth, without testing them
// first.
void KinectRead(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(buffer ? buffer->m_shaderResourceView.Get() : nullptr);
}

// A template because both structured buffers and index buffers are written by the passes; the
// resource only needs an m_unorderedAccessView.
template <typename Resource>
void KinectWrite(BaseShader& shader, const char* semantic, Resource* resource)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(resource ? resource->m_unorderedAccessView.Get() : nullptr);
}

// Texture semantics are not in kKinectBufferSemantics, so a texture set here stays bound over
// later passes until it is set again. The loop over further cameras in GenerateVertices depends on
// this and replaces only what differs per camera.
void KinectTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture);
}

// Rounds up, so that a last, partly filled thread group still covers the edge of the grid: 641
// cells in groups of 8 give (641 + 7) / 8 = 81, where plain division would give 80. d must not be
// 0.
uint32_t KinectCeilDiv(uint32_t n, uint32_t d)
{
    return (n + d - 1) / d;
}

// Capacity in elements, not the number in use; the latter is known only to the GPU counters.
uint32_t KinectCapacity(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// Element 0 of a count buffer as the GPU holds it; 0 when it cannot be read.
uint32_t KinectReadCount(D3D11::StructuredBuffer* buffer)
{
    if (!buffer)
        return 0;
    const void* data = buffer->LockDebugBuffer();
    if (!data)
        return 0;
    uint32_t value = 0;
    // The value is copied out before Unlock, because the pointer is only good while the buffer is
    // locked.
    std::memcpy(&value, data, sizeof(value));
    buffer->m_debugBuffer->Unlock();
    return value;
}

// count is in units of T, not in buffer elements: four floats per position, for example. It is not
// checked against the buffer, so the caller must clamp it first, as ReadBackMesh does. T must be
// trivially copyable. An empty result means the buffer was null or could not be locked.
template <typename T>
std::vector<T> KinectReadElements(D3D11::StructuredBuffer* buffer, size_t count)
{
    std::vector<T> out;
    if (!buffer)
        return out;
    const void* data = buffer->LockDebugBuffer();
    if (!data)
        return out;
    out.resize(count);
    std::memcpy(out.data(), data, count * sizeof(T));
    buffer->m_debugBuffer->Unlock();
    return out;
}

} // namespace

// Sets up what lasts for the node's lifetime; the mesh buffers themselves are leased anew by each
// GenerateMesh. Without a GPU device the default shader stays null, and GenerateVertices then
// returns false unless m_generatorShader is set.
KinectMeshNode::KinectMeshNode()
{
    m_colourImageInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_colourImageInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    m_maskImageInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_depthImageInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_projectImageInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    m_materialInput.AddAllowedNodeType(kMaterialPrime);
    m_materialInput.AddAllowedNodeType(kMultiMaterialPrime);
    m_name = "Kinect Mesh";

    m_drawGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_drawGeometry->m_vertexCount = kMeshDrawCount;
    m_drawGeometry->m_primitiveCount = kMeshDrawCount;
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_lineGeometry->m_topology = kLineListTopology;
    m_lineGeometry->m_vertexCount = kMeshDrawCount;
    m_lineGeometry->m_primitiveCount = kMeshDrawCount;
    // The surface is drawn without an index buffer, its indices being handed over as a structured
    // buffer in FillBindings, while the lines use a real index buffer. Hence the two different
    // argument layouts, which GenerateDrawArguments fills. The two dispatch buffers hold group
    // counts for passes over faces and over vertices.
    m_triangleDrawArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    m_lineDrawArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    m_faceDispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_vertexDispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
    {
        m_defaultGeneratorShader =
            services->SharedBuiltInEffect(kEffectName, EmbeddedEffectBlob::kKinectMeshGeneratorShader,
                                          EmbeddedEffectBlob::kKinectMeshGeneratorShaderSize);
        m_whiteTexture = services->WhiteTexture();
    }
}

KinectMeshNode::~KinectMeshNode()
{
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    ReleaseMesh();
    m_defaultGeneratorShader.Reset();
    m_whiteTexture.Reset();
}

// The node's own inputs come first and the base class's are appended behind them in the same
// array, with the capacity that is left. The result is the sum of both.
int32_t KinectMeshNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_colourImageInput), static_cast<Core::NodeInput*>(&m_maskImageInput),
          static_cast<Core::NodeInput*>(&m_depthImageInput), static_cast<Core::NodeInput*>(&m_projectImageInput),
          static_cast<Core::NodeInput*>(&m_materialInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t KinectMeshNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_meshResolutionScale, &m_pivotDistance, &m_maxEdgeLength, &m_vertexRandomisation, &m_visible,
          &m_invertEnabled, &m_maxCamerasActive, &m_smoothingIterations, &m_alpha, &m_lineAlpha,
          &m_constantColourAmount, &m_sortKey})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The remaining capacity is clamped at 0 so that the material is not given a negative one:
    // capacity 10 with count 12 passes 0, not -2.
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

void KinectMeshNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                     Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    // The bindings were copied from the deform context by the last SubmitRenderJobs and refer to
    // that mesh's buffers. They are dropped here so that nothing uses them before the next submit
    // fills them again.
    m_geometryBindings.Reset();
}

namespace {

// The output and second output of a video-processing node; the source of
// an image plane, with the plane's world matrix as the image transform.
bool KinectCameraImages(Core::BaseNode* node, float sceneTime, KinectMeshSources::Camera& out)
{
    // Cleared before any test, so that a caller can reuse one Camera in a loop without keeping
    // images of the node before it, and a false result leaves no stale textures.
    out = KinectMeshSources::Camera();
    if (!node)
        return false;
    if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        auto* video = dynamic_cast<VideoProcessingBaseNode*>(node);
        if (!video)
            return false;
        // True says only that a video node was found. Either texture may still be null, and
        // GenerateVertices checks them before use.
        out.m_image = video->GetOutputTexture();
        out.m_depth = video->m_secondOutputTexture;
        return true;
    }
    if (node->IsAKindOf(ImagePlaneNode::m_nodeTypeId))
    {
        auto* plane = dynamic_cast<ImagePlaneNode*>(node);
        // The plane's video is looked up by scene time, so the same plane can give another source,
        // or none, on a later frame.
        auto* video = plane ? dynamic_cast<VideoProcessingBaseNode*>(plane->FindActiveVideoNode(sceneTime)) : nullptr;
        if (!video)
            return false;
        out.m_image = video->GetOutputTexture();
        out.m_depth = video->m_secondOutputTexture;
        out.m_transform = plane->m_worldMatrix;
        return true;
    }
    return false;
}

// Returns null for an index past the end, an empty link or a node of another kind. An image plane
// therefore gives null here; KinectCameraImages is the route for planes.
VideoProcessingBaseNode* KinectVideoAt(const Scenegraph::NodeInput& input, int32_t index = 0)
{
    Core::BaseNode* node = index < input.GetNumNodes() ? input.GetNode(index) : nullptr;
    if (!node || !node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<VideoProcessingBaseNode*>(node);
}

} // namespace

// Decides which textures feed the build. The first colour node is the main camera, the mask and
// depth inputs add to it or override it, and the other colour nodes become further cameras. The
// result holds plain texture pointers that are meant for immediate use in GenerateMesh.
KinectMeshSources KinectMeshNode::ResolveSources(RenderContext& ctx) const
{
    KinectMeshSources sources;
    // The flag is raised on the first video node of each input before its textures are fetched
    // below. An image plane is passed over, as KinectVideoAt returns null for it.
    for (const Scenegraph::NodeInput* input : {&m_colourImageInput, &m_maskImageInput, &m_depthImageInput})
        if (VideoProcessingBaseNode* video = KinectVideoAt(*input))
            video->m_outputNeeded = 1;

    Core::BaseNode* first = m_colourImageInput.GetNumNodes() > 0 ? m_colourImageInput.GetNode(0) : nullptr;
    KinectMeshSources::Camera camera;
    // For this kind of node the second output is taken as a geometry image instead of a depth
    // image. GenerateVertices prefers that image over the colour and depth pair.
    if (first && first->IsAKindOf(kGeometryImageSourcePrime))
    {
        if (auto* video = dynamic_cast<VideoProcessingBaseNode*>(first))
        {
            sources.m_geometryImage = video->m_secondOutputTexture;
            sources.m_image = video->GetOutputTexture();
        }
    }
    else if (KinectCameraImages(first, ctx.m_sceneTime, camera))
    {
        sources.m_image = camera.m_image;
        sources.m_depth = camera.m_depth;
        sources.m_imageTransform = camera.m_transform;
    }
    if (VideoProcessingBaseNode* mask = KinectVideoAt(m_maskImageInput))
        sources.m_mask = mask->GetOutputTexture();
    // A linked depth node replaces the depth found through the colour input. Its second output is
    // preferred and its main output is the fallback, so a node with a single output also works.
    if (VideoProcessingBaseNode* depth = KinectVideoAt(m_depthImageInput))
        sources.m_depth = depth->m_secondOutputTexture ? depth->m_secondOutputTexture : depth->GetOutputTexture();
    // Starts at 1 because node 0 is the main camera. Nodes that give no video are left out, so
    // positions in the list need not match input indices: if node 1 has no active video, entry 0
    // is node 2.
    for (int32_t i = 1; i < m_colourImageInput.GetNumNodes(); ++i)
        if (KinectCameraImages(m_colourImageInput.GetNode(i), ctx.m_sceneTime, camera))
            sources.m_furtherCameras.push_back(camera);
    return sources;
}

bool KinectMeshNode::GenerateMesh(RenderContext& ctx)
{
    return GenerateMesh(ctx, ResolveSources(ctx));
}

// Hands the finished mesh to an effect that some caller draws with, in place of this node's own
// render elements. Without a face buffer it returns at once and leaves the effect as it was.
void KinectMeshNode::SetMeshShaderParameters(RenderContext& ctx, RenderManager* manager, BaseShader& effect)
{
    if (!m_faceBuffer)
        return;
    effect.SetFloatParam("MESHRESOLUTIONSCALE", m_meshResolutionScale.m_currentValue);
    effect.SetFloatParam("PIVOTDISTANCE", m_pivotDistance.m_currentValue);
    effect.SetFloatParam("MAXEDGELENGTH", m_maxEdgeLength.m_currentValue);
    effect.SetIntParam("FLATSHADING", m_flatShading);
    effect.SetParam("CONSTANTCOLOUR", m_constantColour);
    (void)SetKinectProjectedImage(effect, m_projectImageInput, ctx.m_time);
    ctx.UpdateWorldMatrices();
    // Active modifiers run before the mesh buffers are bound below. They receive this node and may
    // change its mesh, and binding afterwards takes the buffers as they are by then.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (child && child->HasActiveFlag() && child->IsAKindOf(KinectMeshModifierBaseNode::m_nodeTypeId))
            if (auto* modifier = dynamic_cast<KinectMeshModifierBaseNode*>(child))
                modifier->AddMeshDraws(ctx, manager, *this, &effect);
    }
    effect.SetStructuredBufferParam("MESHPOSITIONBUFFER", m_positionBuffer.Get());
    effect.SetStructuredBufferParam("MESHCOLOURBUFFER", m_colourBuffer.Get());
    effect.SetStructuredBufferParam("MESHUVBUFFER", m_uvBuffer.Get());
    effect.SetStructuredBufferParam("MESHNORMALBUFFER", m_normalBuffer.Get());
    effect.SetStructuredBufferParam("MESHINDEXBUFFER", m_faceBuffer.Get());
    effect.SetStructuredBufferParam("FACECOUNTBUFFER", m_faceCountBuffer.Get());
    // The caller draws the bound faces one point each over the whole grid.
    if (m_drawGeometry)
    {
        m_drawGeometry->m_vertexCount = kMeshDrawCount;
        m_drawGeometry->m_primitiveCount = kMeshDrawCount;
    }
}

// Rebuilds the mesh on each call while enabled, even when the node is hidden. The result of
// GenerateMesh is not tested directly: a failed build leaves m_positionBuffer null, which is
// checked next.
void KinectMeshNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = rm ? static_cast<RenderManager*>(rm) : ctx.m_renderManager;
    if (!m_enabled)
        return;
    GenerateMesh(ctx);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Only a camera count of exactly 0 suppresses drawing here; CameraCount treats the same 0 as
    // one camera, so the mesh has still been built. The deform context is shared through ctx and
    // is reset on this path as well, so that the next object does not inherit anything.
    if (!m_positionBuffer || m_maxCamerasActive.m_currentValue == 0.0f || !manager)
    {
        deform.Reset();
        return;
    }
    // Vertex positions exist only on the GPU, so a fixed box is used instead of measured bounds.
    // Only its depth range moves with the pivot: p = 2 gives -1.95 to 18.48. PublishGeometry
    // repeats the same numbers, and the two must stay equal.
    const float p = m_pivotDistance.m_currentValue;
    for (BaseGeometry* geometry : {m_drawGeometry.Get(), m_lineGeometry.Get()})
    {
        const float bounds[6] = {-9.256267f, -6.942374f, 0.05f - p, 9.256267f, 6.942374f, 20.48f - p};
        std::copy(bounds, bounds + 6, geometry->m_bounds);
    }
    FillBindings(ctx);
    // A hidden node still goes through placement and AddElements, but with the draw flag at 0. The
    // old flag is restored below because ctx goes on to other nodes.
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    if (m_visible.m_currentValue < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    PlaceNodeInContext(ctx, *this);
    AddElements(ctx, *manager);
    // Must come before deform.Reset(), which clears the source of the copy.
    m_geometryBindings.CopyFrom(deform);
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
    deform.Reset();
}

// The pointers are borrowed from the leases in this node, so they are good only until the next
// ReleaseMesh. Deformed and undeformed positions are the same buffer because RunChildren has
// already applied the deformers in place.
void KinectMeshNode::FillBindings(RenderContext& ctx)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = m_positionBuffer.Get();
    deform.m_undeformedVertices = m_positionBuffer.Get();
    deform.m_normals = m_normalBuffer.Get();
    deform.m_uvs[0] = m_uvBuffer.Get();
    deform.m_colours = m_colourBuffer.Get();
    deform.m_indices = m_renderIndexList.Get();
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
}

// Queues up to two elements that share shader and material: the surface and the lines. Each has
// its own alpha, so either can be drawn without the other.
void KinectMeshNode::AddElements(RenderContext& ctx, RenderManager& manager)
{
    Shader* shader = m_shader ? m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    if (!shader)
        return;
    ResolveLinkedMaterial(m_materialInput, m_material, ctx);
    const float alpha = m_alpha.m_currentValue;
    // Set after ResolveLinkedMaterial, which also receives ctx, so that the mesh colour is what
    // the surface element is created with. Opacity comes from m_alpha alone; the w of m_meshColour
    // is not used.
    ctx.m_surface.m_colour = Core::Vector4(m_meshColour.x, m_meshColour.y, m_meshColour.z, alpha);
    EffectRenderElement* surface =
        alpha > 0.0f ? manager.AddMaterialRenderElement(ctx, m_drawGeometry.Get(), shader) : nullptr;
    if (EffectRenderElement* element = surface)
    {
        element->m_node = this;
        element->m_lit = m_material.m_lit != 0;
        element->m_castsShadows = m_material.m_castsShadows != 0 ? 1 : 0;
        element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
        element->m_shadowOnly = m_renderToShadowsOnly != 0 ? 1 : 0;
        element->m_sortLayer = m_sortKey.m_currentValue;
        // The CPU never learns the real triangle count; the draw takes it from these GPU-written
        // arguments.
        element->m_indirectArguments = m_triangleDrawArgs.Get();
        element->m_indexCountBuffer = m_renderIndexCountBuffer.Get();
    }
    const float lineAlpha = m_lineAlpha.m_currentValue;
    if (lineAlpha > 0.0f && m_lineIndexBuffer)
    {
        // Unlike the surface, the lines multiply in the w of their colour: m_lineAlpha 0.5 with w
        // 0.5 gives 0.25. The surface colour in ctx is overwritten, so this has to follow the
        // creation of the surface element.
        ctx.m_surface.m_colour = Core::Vector4(m_lineColour.x, m_lineColour.y, m_lineColour.z, lineAlpha * m_lineColour.w);
        if (EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), shader))
        {
            element->m_node = this;
            element->m_lit = m_material.m_lit != 0;
            element->m_transparent = 1;
            element->m_techniqueName = "LinesDefault";
            // Keeps the lines on a layer of their own, just below that of the surface: a sort key
            // of 3 gives 2.9.
            element->m_sortLayer = m_sortKey.m_currentValue - 0.1f;
            element->m_indirectArguments = m_lineDrawArgs.Get();
            element->m_indexCountBuffer = m_lineIndexCountBuffer.Get();
        }
    }
}

// Turns the two index counts into indirect draw arguments. It reads the count buffers from the
// members, so ReindexUsedVertices calls it only after moving the new ones in.
void KinectMeshNode::GenerateDrawArguments()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (m_triangleDrawArgs && m_renderIndexCountBuffer)
        m_drawCallGenerator->GenerateDraw(m_triangleDrawArgs.Get(), m_renderIndexCountBuffer.Get(), 1);
    if (m_lineDrawArgs && m_lineIndexCountBuffer)
        m_drawCallGenerator->GenerateDrawIndexed(m_lineDrawArgs.Get(), m_lineIndexCountBuffer.Get(), 0, 1,
                                                 kMaxDrawIndices);
    // The line geometry has to follow each new line index buffer, as the former one went back with
    // ReleaseMesh.
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(m_lineIndexBuffer.Get(), false);
}

// The threshold is strict and fractions are cut off: 1.0 gives 0 passes, 1.5 gives 1 and 3.9 gives
// 3. The upper limit keeps the conversion to int in range, and NaN fails the comparison and gives
// 0.
int32_t KinectMeshNode::SmoothingPassCount(float iterations)
{
    return iterations > 1.0f ? int32_t(std::min(iterations, 1.0e6f)) : 0;
}

// Counts the main camera, so the result is at least 1. The small offset keeps a value just under a
// whole number from dropping a camera: 2.995 becomes 3.005 and gives 3, while 2.5 gives 2.
int32_t KinectMeshNode::CameraCount(float maxCamerasActive)
{
    const float n = std::floor(maxCamerasActive + 0.01f);
    return n > 1.0f ? int32_t(std::min(n, 1.0e6f)) : 1;
}

// An assigned shader takes precedence over the built-in one. The result can be null when there was
// no device at construction, so callers test it.
BaseShader* KinectMeshNode::GetGeneratorShader() const
{
    return m_generatorShader ? m_generatorShader : m_defaultGeneratorShader.Get();
}

// Looked up anew on each call instead of being stored. Null means no device or no services, and
// the passes then give up before leasing anything.
D3D11::RenderTargetCache* KinectMeshNode::Cache() const
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    return services ? services->Cache() : nullptr;
}

// Hands back each buffer of the mesh and is also the way to undo a build that failed halfway. It
// may be called on an empty mesh. The grid size and the indirect argument buffers are kept.
void KinectMeshNode::ReleaseMesh()
{
    // The line geometry holds the index buffer only while the mesh does.
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_indexMap.Reset();
    m_positionBuffer.Reset();
    m_normalBuffer.Reset();
    m_uvBuffer.Reset();
    m_colourBuffer.Reset();
    m_faceBuffer.Reset();
    m_edgeOffsetCountBuffer.Reset();
    m_edgeBuffer.Reset();
    m_vertexCountBuffer.Reset();
    m_faceCountBuffer.Reset();
    m_renderIndexBuffer.Reset();
    m_lineIndexBuffer.Reset();
    m_renderIndexCountBuffer.Reset();
    m_lineIndexCountBuffer.Reset();
    m_renderIndexList.Reset();
    m_polygonOffsetCountBuffer.Reset();
    m_polygonIndexBuffer.Reset();
    // m_geometry holds raw pointers to the buffers just released, so it is published again with
    // nulls.
    PublishGeometry();
}

// Sets the values that stay the same over the vertex passes. Grid size and buffers are set by the
// passes themselves, since buffers are unbound after each one.
void KinectMeshNode::SetBuildParameters(BaseShader& shader, const KinectMeshSources& sources) const
{
    shader.SetFloatParam("MESHRESOLUTIONSCALE", m_meshResolutionScale.m_currentValue);
    shader.SetFloatParam("PIVOTDISTANCE", m_pivotDistance.m_currentValue);
    shader.SetFloatParam("MAXEDGELENGTH", m_maxEdgeLength.m_currentValue);
    shader.SetFloatParam("VERTEXRANDOMISATION", m_vertexRandomisation.m_currentValue);
    shader.SetParam("CONSTANTCOLOUR", m_constantColour);
    shader.SetFloatParam("CONSTANTCOLOURAMOUNT", m_constantColourAmount.m_currentValue);
    shader.SetIntParam("FLATDEPTH", m_flattenDepth);
    shader.SetIntParam("FILTERDEPTHSENABLED", m_filterDepths);
    // The envelope acts as a switch: 0.1 or less is off, anything above is on.
    shader.SetIntParam("INVERTMASK", m_invertEnabled.m_currentValue > 0.1f ? 1 : 0);
    KinectTexture(shader, "IMAGETEXTURE", sources.m_image);
    KinectTexture(shader, "MASKTEXTURE", sources.m_mask);
    // The same depth texture goes to both semantics, so whichever vertex technique is chosen finds
    // it under the name it reads.
    KinectTexture(shader, "DEPTHIMAGETEXTURE", sources.m_depth);
    KinectTexture(shader, "FAKEDEPTHTEXTURE", sources.m_depth);
    KinectTexture(shader, "GEOMETRYTEXTURE", sources.m_geometryImage);
    shader.SetMatrixParam("IMAGETEXTURETRANSFORM", sources.m_imageTransform);
    // The flag tells the shader whether MASKTEXTURE holds anything. GenerateVertices sets it to 0
    // for the further cameras, because the mask belongs to the main camera's image.
    shader.SetIntParam("USEMASKTEXTURE", sources.m_mask ? 1 : 0);
}

// The order of steps matters: faces need the index map written with the vertices, smoothing needs
// the faces for its edges, and compaction comes last because child nodes may alter the mesh. On
// false, all mesh buffers have been released.
bool KinectMeshNode::GenerateMesh(RenderContext& ctx, const KinectMeshSources& sources)
{
    ReleaseMesh();
    if (!GenerateVertices(ctx, sources))
        return false;
    const bool faces = GenerateFaces(ctx);
    // The index map links grid cells to vertices and is used only by GenerateFaces, so it is given
    // back here whether or not that worked, before later passes lease more memory.
    m_indexMap.Reset();
    if (!faces)
    {
        ReleaseMesh();
        return false;
    }
    {
        ComputeProfileLabel label("GenerateKinectDeformers");
        // Smoothing comes before the children, so that modifiers and deformers work on the
        // smoothed surface and their own changes are not smoothed away.
        const int32_t passes = SmoothingPassCount(m_smoothingIterations.m_currentValue);
        if (passes > 0)
            Smooth(ctx, passes);
        RunChildren(ctx, ctx.m_renderManager);
    }
    ReindexUsedVertices(ctx);
    PublishGeometry();
    return true;
}

// Applies the active children in child order, each one working on what its predecessor left.
// Modifiers get the whole node and may replace its buffers; object deformers get only positions
// and normals.
void KinectMeshNode::RunChildren(RenderContext& ctx, RenderManager* /*manager*/)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (child->IsAKindOf(KinectMeshModifierBaseNode::m_nodeTypeId))
        {
            if (auto* modifier = dynamic_cast<KinectMeshModifierBaseNode*>(child))
                modifier->ApplyTree(ctx, *this);
            continue;
        }
        if (!child->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId))
            continue;
        auto* deformer = dynamic_cast<BaseObjectDeformerNode*>(child);
        if (!deformer)
            continue;
        deformer->EvaluateSubtree(this, ctx);
        // The start time is stored in hundredths of the unit of m_time: 250 at time 4 gives a
        // local time of 1.5. EvaluateSubtree has already run by then, so inactive deformers are
        // evaluated but not applied.
        if (!deformer->IsActiveAt(ctx.m_time - float(deformer->m_startTime) * 0.01f) || !m_vertexDispatchArgs)
            continue;
        // Rebuilt for each deformer, because an earlier sibling may have moved the positions and
        // the old normals would no longer match them.
        BuildNormals(ctx);
        DeformVertexRecord record;
        record.m_buffers[DeformVertexRecord::kPositions] = m_positionBuffer.Get();
        record.m_buffers[DeformVertexRecord::kNormals] = m_normalBuffer.Get();
        deformer->DeformVertices(ctx, record, *m_vertexDispatchArgs);
    }
}

// Fills positions, UVs, colours and the cell-to-vertex map from the source images, then stores the
// vertex count and the dispatch arguments for later passes. It returns false, with no mesh left,
// if the shader, cache, a usable source or a lease is missing.
bool KinectMeshNode::GenerateVertices(RenderContext& ctx, const KinectMeshSources& sources)
{
    ReleaseMesh();
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!shader || !cache)
        return false;

    const char* technique = nullptr;
    uint32_t w = 0, h = 0;
    // A geometry image takes priority over colour and depth. Its grid has a third of the texture's
    // height, so 640 x 1440 texels give 640 x 480 cells; a texture under 3 texels high gives h = 0
    // and is refused below.
    if (sources.m_geometryImage)
    {
        w = sources.m_geometryImage->m_desc.width;
        h = sources.m_geometryImage->m_desc.height / 3;
        technique = "GenerateVerticesGeometryImage";
    }
    else if (sources.m_image && sources.m_depth)
    {
        // With m_fakeDepth the grid follows the colour image, otherwise the depth image. The other
        // texture may have a different size.
        const D3D11::Texture* sized = m_fakeDepth ? sources.m_image : sources.m_depth;
        w = sized->m_desc.width;
        h = sized->m_desc.height;
        technique = m_fakeDepth ? "GenerateVertices2D" : "GenerateVerticesKinect";
    }
    if (!technique || w == 0 || h == 0)
        return false;
    // Kept for GenerateFaces, which must walk the very same grid to make sense of the index map.
    m_gridWidth = w;
    m_gridHeight = h;

    SetBuildParameters(*shader, sources);
    const uint32_t gx = KinectCeilDiv(w, kGridGroup), gy = KinectCeilDiv(h, kGridGroup);
    shader->SetUIntParam("IMAGEWIDTH", w);
    shader->SetUIntParam("IMAGEHEIGHT", h);

    // Room for two vertices per grid cell: 512 x 424 cells give 434176. GenerateFaces leases only
    // one face per cell.
    const uint32_t vertices = 2 * w * h;
    // The last argument is true for the leases here whose append counter is reset or copied, and
    // positions is the counted one in this pass. The other buffers share its numbering and need no
    // counter.
    D3D11::StructuredBufferLease positions = cache->LeaseStructuredBuffer(vertices, kKinectPositionBytes, false, true);
    D3D11::StructuredBufferLease uvs = cache->LeaseStructuredBuffer(vertices, kKinectUvBytes, false, false);
    D3D11::StructuredBufferLease colours = cache->LeaseStructuredBuffer(vertices, kKinectWordBytes, false, false);
    m_indexMap = cache->LeaseStructuredBuffer(vertices, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease& indexMap = m_indexMap;
    m_vertexCountBuffer = cache->LeaseStructuredBuffer(kKinectCountElements, kKinectWordBytes, false, false);
    if (!positions || !uvs || !colours || !indexMap || !m_vertexCountBuffer)
    {
        ReleaseMesh();
        return false;
    }
    // A leased buffer may come with the count of its last user, so the counter is set to 0 before
    // the first append.
    positions->ResetCounter();
    // Cells the shader does not write must read as having no vertex; old contents would otherwise
    // link faces to unrelated vertices.
    indexMap->ClearUAVUint(kNoVertex);

    {
        ComputeProfileLabel label("GenerateKinectVertices");
        // A lambda because the four writes have to be bound again for each camera:
        // UnbindKinectBuffers clears them after each dispatch.
        auto bindGrid = [&] {
            KinectWrite(*shader, "RWPOSITIONBUFFER", positions.Get());
            KinectWrite(*shader, "RWUVBUFFER", uvs.Get());
            KinectWrite(*shader, "RWCOLOURBUFFER", colours.Get());
            KinectWrite(*shader, "RWINDEXMAPBUFFER", indexMap.Get());
        };
        if (SelectTechnique(*shader, technique))
        {
            bindGrid();
            shader->Dispatch(ctx, gx, gy, 1);
            UnbindKinectBuffers(*shader);
        }

        // Further cameras sample into the same grid; each cell keeps its
        // nearest sample.
        const int32_t cameras = CameraCount(m_maxCamerasActive.m_currentValue);
        // The main camera counts towards the limit, so a count of 3 allows at most two further
        // cameras. A camera that lacks an image or depth still uses up one of these places. A
        // geometry image is a complete source and takes no further cameras.
        if (!sources.m_geometryImage)
            for (size_t i = 0; i + 1 < size_t(cameras) && i < sources.m_furtherCameras.size(); ++i)
            {
                const KinectMeshSources::Camera& camera = sources.m_furtherCameras[i];
                if (!camera.m_image || !camera.m_depth || !SelectTechnique(*shader, technique))
                    continue;
                KinectTexture(*shader, "IMAGETEXTURE", camera.m_image);
                KinectTexture(*shader, "FAKEDEPTHTEXTURE", camera.m_depth);
                KinectTexture(*shader, "DEPTHIMAGETEXTURE", camera.m_depth);
                shader->SetIntParam("USEMASKTEXTURE", 0);
                shader->SetMatrixParam("IMAGETEXTURETRANSFORM", camera.m_transform);
                bindGrid();
                shader->Dispatch(ctx, gx, gy, 1);
                UnbindKinectBuffers(*shader);
            }

        // Must follow the last camera's dispatch, so that the count is final, and precede the
        // move, after which positions no longer refers to the buffer.
        positions->CopyCountToBuffer(m_vertexCountBuffer.Get());
        m_positionBuffer = std::move(positions);
        m_uvBuffer = std::move(uvs);
        m_colourBuffer = std::move(colours);
        // Reads the capacity from m_positionBuffer, so the move above has to come first.
        GenerateVertexDispatchArgs(ctx);

        // Runs over the grid instead of the vertex list, as it finds its vertices through the
        // index map, and changes the positions in place.
        if (SelectTechnique(*shader, "PinVertices"))
        {
            KinectRead(*shader, "INDEXMAPBUFFER", indexMap.Get());
            KinectWrite(*shader, "RWPOSITIONBUFFER", m_positionBuffer.Get());
            shader->Dispatch(ctx, gx, gy, 1);
            UnbindKinectBuffers(*shader);
        }
    }
    return true;
}

// Needs the index map, positions and grid size of a preceding GenerateVertices. The effect joins
// neighbouring cells into faces, with MAXEDGELENGTH as the limit it is given.
bool KinectMeshNode::GenerateFaces(RenderContext& ctx)
{
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!shader || !cache || !m_indexMap || !m_positionBuffer)
        return false;
    const uint32_t w = m_gridWidth, h = m_gridHeight;
    const uint32_t gx = KinectCeilDiv(w, kGridGroup), gy = KinectCeilDiv(h, kGridGroup);
    D3D11::StructuredBufferLease& indexMap = m_indexMap;
    {
        ComputeProfileLabel label("GenerateKinectFaces");
        shader->SetUIntParam("IMAGEWIDTH", w);
        shader->SetUIntParam("IMAGEHEIGHT", h);
        shader->SetFloatParam("MAXEDGELENGTH", m_maxEdgeLength.m_currentValue);
        // At most one face per cell, with four corner indices each. A corner equal to kNoVertex is
        // absent, which is how a triangle is stored.
        D3D11::StructuredBufferLease faces = cache->LeaseStructuredBuffer(w * h, kKinectFaceBytes, false, true);
        if (!faces)
            return false;
        // Filled with kNoVertex so that slots that are never appended hold no valid corners.
        faces->ClearUAVUint(kNoVertex);
        faces->ResetCounter();
        if (SelectTechnique(*shader, "GenerateIndices"))
        {
            KinectRead(*shader, "POSITIONBUFFER", m_positionBuffer.Get());
            KinectRead(*shader, "UVBUFFER", m_uvBuffer.Get());
            KinectRead(*shader, "MESHCOLOURBUFFER", m_colourBuffer.Get());
            KinectRead(*shader, "INDEXMAPBUFFER", indexMap.Get());
            KinectWrite(*shader, "RWINDEXBUFFER", faces.Get());
            shader->Dispatch(ctx, gx, gy, 1);
            UnbindKinectBuffers(*shader);
        }
        SetFaces(ctx, std::move(faces));
    }
    return true;
}

// Lets the GPU turn an element count into thread group counts, which avoids reading the count back
// and waiting for it. If the shader or technique is missing, the arguments keep their former
// contents.
void KinectMeshNode::RunDispatchArgs(RenderContext& ctx, D3D11::StructuredBuffer* count, uint32_t capacity,
                                     D3D11::DrawIndirectArgumentBuffer& arguments)
{
    BaseShader* shader = GetGeneratorShader();
    if (!shader || !SelectTechnique(*shader, "GenerateDispatchArgs"))
        return;
    // A counter may run past its buffer while appends are dropped: no pass
    // goes further than the buffer holds.
    shader->SetUIntParam("MAXCOUNT", std::min(kMaxListCount, capacity));
    KinectRead(*shader, "COUNTBUFFER", count);
    KinectWrite(*shader, "RWARGSBUFFER", arguments.GetWritableBuffer());
    shader->Dispatch(ctx, 1, 1, 1);
    UnbindKinectBuffers(*shader);
    arguments.UpdateCountBuffer(nullptr);
}

// Has to run again whenever m_vertexCountBuffer is refilled, which happens after generation and
// after compaction; otherwise the passes over vertices cover the old number.
void KinectMeshNode::GenerateVertexDispatchArgs(RenderContext& ctx)
{
    if (m_vertexDispatchArgs && m_vertexCountBuffer)
        RunDispatchArgs(ctx, m_vertexCountBuffer.Get(), KinectCapacity(m_positionBuffer.Get()), *m_vertexDispatchArgs);
}

void KinectMeshNode::GenerateFaceDispatchArgs(RenderContext& ctx)
{
    if (m_faceDispatchArgs && m_faceCountBuffer)
        RunDispatchArgs(ctx, m_faceCountBuffer.Get(), KinectCapacity(m_faceBuffer.Get()), *m_faceDispatchArgs);
}

// Takes ownership of a new face list and brings its count and dispatch arguments into line.
// Replacing m_faceBuffer on its own would leave DispatchOverFaces working with the former count.
// The append counter of the list must already hold the number of faces.
void KinectMeshNode::SetFaces(RenderContext& ctx, D3D11::StructuredBufferLease faces)
{
    m_faceBuffer = std::move(faces);
    m_faceCountBuffer.Reset();
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_faceBuffer || !cache)
        return;
    m_faceCountBuffer = cache->LeaseStructuredBuffer(kKinectCountElements, kKinectWordBytes, false, false);
    if (!m_faceCountBuffer)
        return;
    m_faceBuffer->CopyCountToBuffer(m_faceCountBuffer.Get());
    GenerateFaceDispatchArgs(ctx);
}

// The caller binds and unbinds the buffers, so several techniques can run on one set of bindings,
// as in BuildNormals. A missing technique or argument buffer makes this a no-op.
void KinectMeshNode::DispatchOverVertices(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (SelectTechnique(shader, technique) && m_vertexDispatchArgs)
        shader.DispatchIndirect(ctx, *m_vertexDispatchArgs);
}

void KinectMeshNode::DispatchOverFaces(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (SelectTechnique(shader, technique) && m_faceDispatchArgs)
        shader.DispatchIndirect(ctx, *m_faceDispatchArgs);
}

// Builds a list of edges per vertex in four passes: count them, assign each vertex its range, fill
// the ranges and drop duplicates. Both results are cleared first, so they are null if a lease
// fails. A caller may pass its own effect, which then has to offer the same techniques.
void KinectMeshNode::BuildEdges(RenderContext& ctx, BaseShader* effect)
{
    m_edgeOffsetCountBuffer.Reset();
    m_edgeBuffer.Reset();
    BaseShader* shader = effect ? effect : GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_faceBuffer || !m_positionBuffer || !shader || !cache)
        return;
    const uint32_t v = KinectCapacity(m_positionBuffer.Get());
    D3D11::StructuredBufferLease counters = cache->LeaseStructuredBuffer(v, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease offsets = cache->LeaseStructuredBuffer(v, kKinectPairBytes, false, false);
    D3D11::StructuredBufferLease total =
        cache->LeaseStructuredBuffer(kKinectCountElements, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease edges =
        cache->LeaseStructuredBuffer(kKinectEdgesPerVertex * v, kKinectPairBytes, false, false);
    if (!counters || !offsets || !total || !edges)
        return;

    counters->ClearUAVUint(0);
    KinectRead(*shader, "MESHINDEXBUFFER", m_faceBuffer.Get());
    KinectWrite(*shader, "RWEDGECOUNTERBUFFER", counters.Get());
    DispatchOverFaces(ctx, *shader, "CountFaceEdges");
    UnbindKinectBuffers(*shader);

    // This small buffer is the single running total from which the ranges are handed out, so it
    // must start at 0. It is bound to the semantic that held the per-vertex counters in the pass
    // before.
    total->ClearUAVUint(0);
    KinectRead(*shader, "EDGECOUNTERBUFFER", counters.Get());
    KinectWrite(*shader, "RWEDGEOFFSETCOUNTBUFFER", offsets.Get());
    KinectWrite(*shader, "RWEDGECOUNTERBUFFER", total.Get());
    DispatchOverVertices(ctx, *shader, "GenerateEdgeOffsets");
    UnbindKinectBuffers(*shader);
    total.Reset();

    // The counters are used a second time, now as fill positions inside each vertex's range.
    // Without the clear they would go on from the full counts and write past the ranges.
    counters->ClearUAVUint(0);
    KinectRead(*shader, "MESHINDEXBUFFER", m_faceBuffer.Get());
    KinectRead(*shader, "EDGEOFFSETCOUNTBUFFER", offsets.Get());
    KinectWrite(*shader, "RWEDGECOUNTERBUFFER", counters.Get());
    KinectWrite(*shader, "RWEDGEBUFFER", edges.Get());
    DispatchOverFaces(ctx, *shader, "AssignFaceEdges");
    UnbindKinectBuffers(*shader);
    counters.Reset();

    // The offsets are writable here as well, because dropping duplicates can shorten a vertex's
    // range.
    KinectWrite(*shader, "RWEDGEOFFSETCOUNTBUFFER", offsets.Get());
    KinectWrite(*shader, "RWEDGEBUFFER", edges.Get());
    DispatchOverVertices(ctx, *shader, "RemoveDuplicateEdges");
    UnbindKinectBuffers(*shader);

    m_edgeOffsetCountBuffer = std::move(offsets);
    m_edgeBuffer = std::move(edges);
}

// Moves vertices according to their edges, passes times over. Faces are left alone, so the edges
// are built only once, before the loop.
void KinectMeshNode::Smooth(RenderContext& ctx, int32_t passes, BaseShader* effect)
{
    BaseShader* shader = effect ? effect : GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_positionBuffer || !shader || !cache)
        return;
    BuildEdges(ctx, shader);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        // Each pass writes to a fresh buffer while it reads the former one, so that every vertex
        // sees its neighbours as they were before the pass. Writing in place would make the result
        // depend on the order of the GPU threads.
        D3D11::StructuredBufferLease smoothed =
            cache->LeaseStructuredBuffer(KinectCapacity(m_positionBuffer.Get()), kKinectPositionBytes, false, true);
        if (!smoothed)
            return;
        KinectWrite(*shader, "RWPOSITIONBUFFER", smoothed.Get());
        KinectRead(*shader, "POSITIONBUFFER", m_positionBuffer.Get());
        KinectRead(*shader, "UVBUFFER", m_uvBuffer.Get());
        KinectRead(*shader, "COLOURBUFFER", m_colourBuffer.Get());
        KinectRead(*shader, "EDGEOFFSETCOUNTBUFFER", m_edgeOffsetCountBuffer.Get());
        KinectRead(*shader, "EDGEBUFFER", m_edgeBuffer.Get());
        DispatchOverVertices(ctx, *shader, "SmoothVertices");
        UnbindKinectBuffers(*shader);
        // The number of vertices does not change, so the existing count and dispatch arguments
        // remain valid for the new buffer.
        m_positionBuffer = std::move(smoothed);
    }
    PublishGeometry();
}

// Replaces the normals with ones computed from the current positions and faces. It has to be
// called again after either changes; RunChildren and ReindexUsedVertices do so.
void KinectMeshNode::BuildNormals(RenderContext& ctx)
{
    m_normalBuffer.Reset();
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_faceBuffer || !m_positionBuffer || !shader || !cache)
        return;
    m_normalBuffer = cache->LeaseStructuredBuffer(KinectCapacity(m_positionBuffer.Get()), kKinectPositionBytes, false, false);
    if (!m_normalBuffer)
        return;
    KinectWrite(*shader, "RWNORMALBUFFER", m_normalBuffer.Get());
    KinectRead(*shader, "POSITIONBUFFER", m_positionBuffer.Get());
    KinectRead(*shader, "MESHINDEXBUFFER", m_faceBuffer.Get());
    // The leased buffer holds old data, so each normal is reset before the pass over the faces
    // writes to it. The two dispatches share their bindings and must stay in this order.
    DispatchOverVertices(ctx, *shader, "ClearNormals");
    DispatchOverFaces(ctx, *shader, "GenerateNormals");
    UnbindKinectBuffers(*shader);
    PublishGeometry();
}

// Removes vertices that no face uses, renumbers the faces and produces the index lists and counts
// for drawing. The input buffers stay in place until their replacements are complete, since the
// passes read the old while they write the new.
void KinectMeshNode::ReindexUsedVertices(RenderContext& ctx)
{
    m_polygonOffsetCountBuffer.Reset();
    m_polygonIndexBuffer.Reset();
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_faceBuffer || !m_positionBuffer || !shader || !cache)
        return;
    ComputeProfileLabel label("ReindexUsedVertices");
    const uint32_t v = KinectCapacity(m_positionBuffer.Get());
    const uint32_t f = KinectCapacity(m_faceBuffer.Get());

    D3D11::StructuredBufferLease used = cache->LeaseStructuredBuffer(v, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease indexMap = cache->LeaseStructuredBuffer(v, kKinectWordBytes, false, true);
    D3D11::StructuredBufferLease positions = cache->LeaseStructuredBuffer(v, kKinectPositionBytes, false, true);
    D3D11::StructuredBufferLease uvs = cache->LeaseStructuredBuffer(v, kKinectUvBytes, false, false);
    D3D11::StructuredBufferLease colours = cache->LeaseStructuredBuffer(v, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease faces = cache->LeaseStructuredBuffer(f, kKinectFaceBytes, false, true);
    // Six indices per face, enough for the two triangles of a quad: 24 * f is six 4-byte indices,
    // matching the 6 * f words of renderList. With 1000 faces that is 24000 and 6000.
    D3D11::IndexBufferLease renderIndices = cache->LeaseIndexBuffer(24 * f);
    D3D11::StructuredBufferLease renderList = cache->LeaseStructuredBuffer(6 * f, kKinectWordBytes, false, false);
    D3D11::IndexBufferLease lineIndices = cache->LeaseIndexBuffer(24 * f);
    D3D11::StructuredBufferLease renderCount =
        cache->LeaseStructuredBuffer(kKinectCountElements, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease lineCount =
        cache->LeaseStructuredBuffer(kKinectCountElements, kKinectWordBytes, false, false);
    D3D11::StructuredBufferLease polygonOffsets = cache->LeaseStructuredBuffer(2 * f, kKinectPairBytes, false, false);
    D3D11::StructuredBufferLease polygonIndices = cache->LeaseStructuredBuffer(6 * f, kKinectWordBytes, false, false);
    // All leases are checked before the first pass, so a failure leaves the uncompacted mesh
    // untouched instead of half replaced.
    if (!used || !indexMap || !positions || !uvs || !colours || !faces || !renderIndices || !renderList ||
        !lineIndices || !renderCount || !lineCount || !polygonOffsets || !polygonIndices)
        return;

    KinectWrite(*shader, "RWUSEDVERTEXBUFFER", used.Get());
    KinectWrite(*shader, "RWINDEXMAPBUFFER", indexMap.Get());
    KinectRead(*shader, "POSITIONBUFFER", m_positionBuffer.Get());
    KinectRead(*shader, "MESHINDEXBUFFER", m_faceBuffer.Get());
    // The marks are cleared over all vertices first, then set by the faces; leftovers in the
    // leased buffer would otherwise keep unused vertices alive.
    DispatchOverVertices(ctx, *shader, "ClearUsedVertices");
    DispatchOverFaces(ctx, *shader, "FindUsedVertices");
    UnbindKinectBuffers(*shader);
    // Set to 0 just before CollectUsedVertices, so that the counter ends up as the number of
    // vertices kept.
    indexMap->ResetCounter();

    KinectWrite(*shader, "RWPOSITIONBUFFER", positions.Get());
    KinectWrite(*shader, "RWUVBUFFER", uvs.Get());
    KinectWrite(*shader, "RWCOLOURBUFFER", colours.Get());
    KinectRead(*shader, "POSITIONBUFFER", m_positionBuffer.Get());
    KinectRead(*shader, "UVBUFFER", m_uvBuffer.Get());
    KinectRead(*shader, "COLOURBUFFER", m_colourBuffer.Get());
    KinectRead(*shader, "MESHCOLOURBUFFER", m_colourBuffer.Get());
    KinectRead(*shader, "USEDVERTEXBUFFER", used.Get());
    KinectWrite(*shader, "RWINDEXMAPBUFFER", indexMap.Get());
    DispatchOverVertices(ctx, *shader, "CollectUsedVertices");
    UnbindKinectBuffers(*shader);

    // From here the vertex count is that of the compacted list, taken from the index map's
    // counter. This pass itself still ran with the old arguments, as it had to visit every old
    // vertex.
    indexMap->CopyCountToBuffer(m_vertexCountBuffer.Get());
    m_positionBuffer = std::move(positions);
    m_uvBuffer = std::move(uvs);
    m_colourBuffer = std::move(colours);
    // Makes later passes, BuildNormals below among them, run over the kept vertices only.
    GenerateVertexDispatchArgs(ctx);

    // The leased buffers may hold old values, so the counts and polygon lists start from 0 before
    // RemapIndices writes them.
    renderCount->ClearUAVUint(0);
    lineCount->ClearUAVUint(0);
    polygonOffsets->ClearUAVUint(0);
    polygonIndices->ClearUAVUint(0);
    KinectWrite(*shader, "RWINDEXBUFFER", faces.Get());
    // Maps old vertex numbers to new ones. The old faces are read and the renumbered ones are
    // written to a separate buffer.
    KinectRead(*shader, "INDEXMAPBUFFER", indexMap.Get());
    KinectRead(*shader, "MESHINDEXBUFFER", m_faceBuffer.Get());
    KinectWrite(*shader, "RWRENDERINDEXBUFFER", renderIndices.Get());
    KinectWrite(*shader, "RWRENDERINDEXSTRUCTUREDBUFFER", renderList.Get());
    KinectWrite(*shader, "RWLINEINDEXBUFFER", lineIndices.Get());
    KinectWrite(*shader, "RWCOUNTBUFFER", renderCount.Get());
    KinectWrite(*shader, "RWLINECOUNTBUFFER", lineCount.Get());
    KinectWrite(*shader, "RWPOLYGONOFFSETCOUNTBUFFER", polygonOffsets.Get());
    KinectWrite(*shader, "RWPOLYGONINDEXBUFFER", polygonIndices.Get());
    DispatchOverFaces(ctx, *shader, "RemapIndices");
    UnbindKinectBuffers(*shader);

    // Assigned directly and not through SetFaces, so the face count and dispatch arguments of the
    // old list stay in use for the new one.
    m_faceBuffer = std::move(faces);
    m_renderIndexBuffer = std::move(renderIndices);
    m_lineIndexBuffer = std::move(lineIndices);
    m_renderIndexList = std::move(renderList);
    m_renderIndexCountBuffer = std::move(renderCount);
    m_lineIndexCountBuffer = std::move(lineCount);
    m_polygonOffsetCountBuffer = std::move(polygonOffsets);
    m_polygonIndexBuffer = std::move(polygonIndices);
    GenerateDrawArguments();
    // Comes last because the vertices have been renumbered, so normals made earlier for a deformer
    // no longer line up with the positions. It publishes the new buffers too.
    BuildNormals(ctx);
}

// Copies the finished mesh to the CPU. It returns true only with at least one vertex and one face
// and with all three arrays filled; otherwise out is left empty, never partly filled.
bool KinectMeshNode::ReadBackMesh(KinectMeshReadBack& out) const
{
    out = KinectMeshReadBack();
    if (!m_positionBuffer || !m_uvBuffer || !m_faceBuffer || !m_vertexCountBuffer || !m_faceCountBuffer)
        return false;
    // The counters keep counting past a full buffer: read no further than
    // the buffers hold.
    const uint32_t v = std::min(KinectReadCount(m_vertexCountBuffer.Get()),
                                std::min(KinectCapacity(m_positionBuffer.Get()), KinectCapacity(m_uvBuffer.Get())));
    const uint32_t f = std::min(KinectReadCount(m_faceCountBuffer.Get()), KinectCapacity(m_faceBuffer.Get()));
    if (v == 0 || f == 0)
        return false;
    const std::vector<float> positions = KinectReadElements<float>(m_positionBuffer.Get(), size_t(v) * 4);
    out.m_uvs = KinectReadElements<float>(m_uvBuffer.Get(), size_t(v) * 2);
    out.m_faces = KinectReadElements<uint32_t>(m_faceBuffer.Get(), size_t(f) * 4);
    if (positions.empty() || out.m_uvs.empty() || out.m_faces.empty())
    {
        out = KinectMeshReadBack();
        return false;
    }
    // Drops the fourth float of each position: vertex 2 is read from floats 8 to 10 and stored at
    // 6 to 8.
    out.m_positions.resize(size_t(v) * 3);
    for (size_t i = 0; i < v; ++i)
        for (size_t k = 0; k < 3; ++k)
            out.m_positions[3 * i + k] = positions[4 * i + k];
    out.m_vertexCount = v;
    out.m_faceCount = f;
    return true;
}

// Rebuilds the CPU-side description from the current members. It stores raw pointers, so it must
// be called after buffers are replaced. Both counts are buffer capacities and so upper limits,
// since the real numbers are on the GPU.
void KinectMeshNode::PublishGeometry()
{
    m_geometry = GeometryBuffers();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPositionRole] = m_positionBuffer.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kNormalRole] = m_normalBuffer.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kUvRole] = m_uvBuffer.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kColourRole] = m_colourBuffer.Get();
    m_geometry.m_indexBuffer = m_renderIndexList.Get();
    m_geometry.m_vertexCount = KinectCapacity(m_positionBuffer.Get());
    m_geometry.m_primitiveCount = KinectCapacity(m_renderIndexList.Get());
    const float p = m_pivotDistance.m_currentValue;
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-9.256267f, -6.942374f, 0.05f - p),
                                            Core::Vector3(9.256267f, 6.942374f, 20.48f - p));
}

// Writes the mesh as OBJ text, one vertex and one UV per index. The loops are limited by the array
// sizes as well as by the counts, so a mesh with short arrays is cut off instead of being read
// past its end.
void WriteKinectMeshObj(Core::Stream& stream, const KinectMeshReadBack& mesh, const char* objectName)
{
    stream.WriteString("####\n#\n#    OBJ File Generated by Halvenmark Tovrick\n#\n####\n");
    stream.Printf("o %s\n", objectName);
    stream.Printf("g %s\n", "layer");
    const uint32_t v = mesh.m_vertexCount;
    for (uint32_t i = 0; i < v && 3 * size_t(i) + 2 < mesh.m_positions.size(); ++i)
        stream.Printf("v %f %f %f\n", mesh.m_positions[3 * i], mesh.m_positions[3 * i + 1], mesh.m_positions[3 * i + 2]);
    for (uint32_t i = 0; i < v && 2 * size_t(i) + 1 < mesh.m_uvs.size(); ++i)
        stream.Printf("vt %f %f\n", mesh.m_uvs[2 * i], mesh.m_uvs[2 * i + 1]);
    for (uint32_t f = 0; f < mesh.m_faceCount && 4 * size_t(f) + 3 < mesh.m_faces.size(); ++f)
    {
        const uint32_t* face = &mesh.m_faces[4 * f];
        bool valid = true;
        // A corner must be absent or refer to a vertex of this mesh. One bad corner drops the
        // whole face, because an OBJ reader could not resolve the index.
        for (int k = 0; k < 4; ++k)
            valid = valid && (face[k] == KinectMeshNode::kNoVertex || face[k] < v);
        if (!valid)
            continue;
        stream.WriteString("f");
        for (int k = 0; k < 4; ++k)
            if (face[k] != KinectMeshNode::kNoVertex)
                stream.Printf(" %d/%d", int32_t(face[k] + 1), int32_t(face[k] + 1));
        stream.WriteString("\n");
    }
    stream.WriteString("\n");
}

} // namespace Halvenmark::Fwd
