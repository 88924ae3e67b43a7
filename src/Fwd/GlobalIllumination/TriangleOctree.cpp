/*
 * Turns the triangles inside a box into a GPU voxel grid of bricks with triangle lists per cell,
 * for other shaders to read. Either Generate sets the grid transform, fills the triangle buffer by
 * capture draws or a compute gather, and copies material textures into an array. BuildGrid then
 * counts triangles, allocates bricks, lists cells and, for a light cache, compacts the lists.
 * Results live in members paired with cache leases, and SetShaderParameters binds them for a
 * consumer. The passes communicate through parameters of one shared effect, so their order and
 * their unbinding matter.
 */
#include "Fwd/GlobalIllumination/TriangleOctree.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Meshing/BakedSurfaceNetNode.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTriangleOctreeShader;
extern const size_t kTriangleOctreeShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// The constructor and GetSharedShader must use this same key, or they would not refer to the same
// shared effect.
constexpr const char* kSharedShaderKey = "TriangleOctree/triangleOctreeShader";
// Handed to single nodes, to instance renderers and to the render manager alike, so the three ways
// of capturing run under one pass id.
constexpr int32_t kCapturePass = -15;
// Type primes of the nodes the capture treats apart.
constexpr uint32_t kObjectNodePrime = 211;
constexpr uint32_t kSingleOwnerPrime = 359;
constexpr uint32_t kListOwnerPrime = 251;
constexpr uint32_t kSceneRootPrime = 31;
constexpr uint32_t kVoronoiPrime = 1721;
// Kinds that CaptureNodeInput draws through RenderInstances. Object nodes are among them, so a
// directly connected object takes that path, while objects reached through an owner or a scene
// root use RenderInstance.
constexpr uint32_t kRenderInstancesPrimes[] = {557, 1453, 211, 727, 1447, 409, 1451};
// Below this the box's volume is taken as none.
constexpr float kMinBoxDeterminant = 1e-12f;

// S: the unit cube of grid space onto the box's cube -1..1.
Core::Matrix CubeFromGrid()
{
    // With row vectors the scale sits on the diagonal and the offset in row 3, so p becomes 2p -
    // 1: grid 0 maps to -1, 0.5 to 0 and 1 to 1.
    Core::Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = -1.0f;
    return m;
}

// One NaN or infinity among the 16 entries is enough to fail.
bool IsFinite(const Core::Matrix& m)
{
    return std::all_of(m.Data(), m.Data() + 16, [](float v) { return std::isfinite(v); });
}

D3D11::TextureLease LeaseUintTexture(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    return cache.LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
}

// A buffer from the cache may carry an earlier user's words, so it is zeroed before it is handed
// out. A failed lease comes back empty and is left for the caller to test.
D3D11::StructuredBufferLease LeaseClearedWords(D3D11::RenderTargetCache& cache, uint32_t count)
{
    D3D11::StructuredBufferLease buffer = cache.LeaseStructuredBuffer(count, 4, false, false);
    if (buffer)
        buffer->ClearUAVUint(0);
    return buffer;
}

// Stores a leased resource twice: the lease keeps it out of the cache, the reference is what the
// other methods read. The lease has to be moved first, because the reference is taken from its new
// place; reading from the argument after the move would find nothing.
template <typename T>
void Hold(Core::Ref<T>& member, D3D11::CacheLease<T>& lease, D3D11::CacheLease<T>&& from)
{
    lease = std::move(from);
    member = Core::Ref<T>(lease.Get());
}

// The counterpart of Hold. The reference is dropped before the lease ends, so this class no longer
// points at the resource when the cache may hand it to someone else.
template <typename T>
void GiveBack(Core::Ref<T>& member, D3D11::CacheLease<T>& lease)
{
    member = nullptr;
    lease.Reset();
}

void SetWritableTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetWritable(semantic, texture);
}

bool IsKind(Scenegraph::BaseNode* node, uint32_t prime)
{
    return node && node->IsAKindOf(prime);
}

// Null counts as inactive, so callers can pass the result of a failed cast directly.
bool IsActive(const Scenegraph::BaseNode* node)
{
    return node && node->m_enabled != 0;
}

} // namespace

// The two streamless geometries carry no vertex data. Their primitive and vertex counts are set
// later, once the triangle count or the number of slices is known.
TriangleOctree::TriangleOctree()
    : m_sliceGeometry(CreateStreamlessGeometry(4)), m_triangleGeometry(CreateStreamlessGeometry(4))
{
    // Without a device (owners made for CPU-side checks) there is nothing
    // to draw with: no buffers, no effect.
    if (!D3D11::GpuDevice())
        return;
    m_boxGeometry = Core::MakeRefAdopted(CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f));
    m_quadGeometry = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));
    // Without render services the effect stays null; BuildShader then returns null and both forms
    // of Generate stop right after releasing the old buffers.
    if (RenderServices* services = RenderServices::Current())
        m_sharedShader = services->SharedBuiltInEffect(kSharedShaderKey, EmbeddedEffectBlob::kTriangleOctreeShader,
                                                       EmbeddedEffectBlob::kTriangleOctreeShaderSize);
    m_shader = Core::Ref<BaseShader>(m_sharedShader.Get());
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    // Owned by this class and not leased, because it carries the allocation counters from
    // BuildGrid to RunMetrics after the leased counter has gone back. The member stays null if
    // creation fails, which switches the metrics off.
    auto counters = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (counters->Create(kCounterWords, 4, false, true, nullptr))
        m_metricsCounterBuffer = counters;
}

TriangleOctree::~TriangleOctree()
{
    // The owner returns the cache resources before; whatever is still
    // leased goes back as the leases end. The context still holds the
    // layouts of the last draw, which may be the effect's to free.
    BaseGeometry::UnbindAll();
    m_shader = nullptr;
    m_sharedShader.Reset();
}

BaseShader* TriangleOctree::GetSharedShader()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kSharedShaderKey) : nullptr;
}

// The build methods fetch the effect here. The helpers from CountVoxels to BuildGrid dereference
// the result without a test, so their callers must have checked it first.
BaseShader* TriangleOctree::BuildShader() const
{
    return m_shader ? m_shader.Get() : m_sharedShader.Get();
}

// Rounds up to the minimum capacity times a power of two: a count equal to the minimum gives the
// minimum, one triangle more gives twice that. Stepping by doubling keeps the requested size
// unchanged while the count varies a little from pass to pass.
uint32_t TriangleOctree::TriangleCapacity(uint32_t lastCount)
{
    if (lastCount <= kMinTriangleCapacity)
        return kMinTriangleCapacity;
    uint32_t capacity = kMinTriangleCapacity;
    // The second condition ends the loop once the top bit is set, since another shift would lose
    // that bit and the loop might never reach the count.
    while (capacity < lastCount && capacity < 0x80000000u)
        capacity <<= 1;
    return capacity;
}

Core::Matrix TriangleOctree::GridToWorld(const Core::Matrix& world)
{
    return CubeFromGrid() * world;
}

// Returns what a grid build produced. The triangle buffer and the colour array are not part of it:
// TakeTriangleBuffer and CollectTextures replace those when new contents are due.
void TriangleOctree::ReleaseBuffers()
{
    GiveBack(m_octreeLevelCountBuffer, m_levelCountLease);
    GiveBack(m_octreeLevelOffsetBuffer, m_levelOffsetLease);
    GiveBack(m_brickIndexTexture, m_brickIndexLease);
    GiveBack(m_cellTriangleIndexBuffer, m_cellIndexLease);
    GiveBack(m_cellTriangleOffsetTexture, m_cellOffsetLease);
    GiveBack(m_cellTriangleCountTexture, m_cellCountLease);
    GiveBack(m_brickReverseMapTexture, m_reverseMapLease);
    GiveBack(m_cellPixelOffsetTexture, m_pixelOffsetLease);
    GiveBack(m_cellReversePixelOffsetTexture, m_reversePixelOffsetLease);
    // The fill map has no lease beside it here, so dropping the reference is all there is to do.
    m_voxelFillMap = nullptr;
}

void TriangleOctree::SetGridTransform(const Core::Matrix& world)
{
    m_worldToGridTransform.Invert(GridToWorld(world), false);
}

// Stores the inverse transform for the capture and sends both directions to the effect. It has to
// run before the triangles are collected, as CaptureGeometry uses the stored matrix as its view
// and GatherGeometry passes it to the compute pass.
void TriangleOctree::ApplyGridTransform(const Core::Matrix& world)
{
    SetGridTransform(world);
    if (BaseShader* shader = m_shader.Get())
    {
        shader->SetMatrixParam("WORLDTOGRIDTRANSFORM", m_worldToGridTransform);
        shader->SetMatrixParam("GRIDTOWORLDTRANSFORM", GridToWorld(world));
    }
}

// Binds the finished grid to a consumer's shader. Members that are null, such as the pixel offset
// textures of a build without compaction, are passed on as null and so replace whatever was bound
// before.
void TriangleOctree::SetShaderParameters(BaseShader* shader) const
{
    if (!shader)
        return;
    SetReadable(*shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    shader->SetParam("COLOURTEXTUREARRAY", m_colourTextureArray.Get());
    // Just the world-to-grid matrix is stored, so the other direction is recovered by inverting
    // it. This keeps the pair matched to the last build even if the context's world matrix has
    // changed since.
    Core::Matrix gridToWorld;
    gridToWorld.Invert(m_worldToGridTransform, false);
    shader->SetMatrixParam("WORLDTOGRIDTRANSFORM", m_worldToGridTransform);
    shader->SetMatrixParam("GRIDTOWORLDTRANSFORM", gridToWorld);
    SetUint(*shader, "NUMOCTREELEVELS", static_cast<uint32_t>(m_numOctreeLevels));
    SetUint(*shader, "BRICKSIZE", m_brickSize);
    SetUint(*shader, "BASEOCTREELEVELSIZE", static_cast<uint32_t>(m_baseOctreeLevelSize));
    SetReadableVolume(*shader, "BRICKINDEXTEXTURE", m_brickIndexTexture.Get());
    SetReadable(*shader, "OCTREELEVELCOUNTBUFFER", m_octreeLevelCountBuffer.Get());
    SetReadable(*shader, "OCTREELEVELOFFSETBUFFER", m_octreeLevelOffsetBuffer.Get());
    SetReadable(*shader, "CELLTRIANGLEINDEXBUFFER", m_cellTriangleIndexBuffer.Get());
    SetTexture(*shader, "CELLTRIANGLEOFFSETTEXTURE", m_cellTriangleOffsetTexture.Get());
    SetTexture(*shader, "CELLTRIANGLECOUNTTEXTURE", m_cellTriangleCountTexture.Get());
    SetTexture(*shader, "BRICKREVERSEMAPTEXTURE", m_brickReverseMapTexture.Get());
    SetTexture(*shader, "CELLPIXELOFFSETTEXTURE", m_cellPixelOffsetTexture.Get());
    SetTexture(*shader, "CELLREVERSEPIXELOFFSETTEXTURE", m_cellReversePixelOffsetTexture.Get());
    SetReadableVolume(*shader, "VOXELFILLMAP", m_voxelFillMap.Get());
    shader->SetParam("VOXELRESOLUTION", m_voxelResolution[0], m_voxelResolution[1], m_voxelResolution[2]);
}

// Takes the resources of SetShaderParameters off a shader again, so that it does not keep leased
// buffers and textures bound after they go back to the cache. Matrices and numbers stay, since
// they refer to no resource.
void TriangleOctree::ClearShaderParameters(BaseShader* shader)
{
    if (!shader)
        return;
    for (const char* semantic : {"TRIANGLEBUFFER", "OCTREELEVELCOUNTBUFFER", "OCTREELEVELOFFSETBUFFER",
                                 "CELLTRIANGLEINDEXBUFFER"})
        SetReadable(*shader, semantic, nullptr);
    for (const char* semantic : {"CELLTRIANGLEOFFSETTEXTURE", "CELLTRIANGLECOUNTTEXTURE", "BRICKREVERSEMAPTEXTURE",
                                 "CELLPIXELOFFSETTEXTURE", "CELLREVERSEPIXELOFFSETTEXTURE"})
        SetTexture(*shader, semantic, nullptr);
    SetReadableVolume(*shader, "BRICKINDEXTEXTURE", nullptr);
    SetReadableVolume(*shader, "VOXELFILLMAP", nullptr);
    shader->SetParam("COLOURTEXTUREARRAY", static_cast<D3D11::TextureArray*>(nullptr));
}

// ---- Capture ---------------------------------------------------------------

void TriangleOctree::TakeTriangleBuffer(D3D11::RenderTargetCache& cache)
{
    // The old buffer goes back before the new request, which lets the cache hand the same one out
    // again instead of keeping two.
    GiveBack(m_triangleBuffer, m_triangleLease);
    // m_triangleCount still holds the count of the last pass at this point, because a capture
    // learns its own count only after the draws.
    Hold(m_triangleBuffer, m_triangleLease,
         cache.LeaseStructuredBuffer(TriangleCapacity(m_triangleCount), kTriangleBytes, false, false));
    // A pass may fill fewer slots than the buffer has, and the rest would otherwise keep triangles
    // of an earlier use.
    if (m_triangleBuffer && m_triangleBuffer->m_unorderedAccessView)
        m_triangleBuffer->ClearUAVUint(0);
}

// Depth-first walk that draws the object nodes and goes on into the children of any node, so
// objects nested below other objects are found too.
void TriangleOctree::CaptureDescendants(RenderContext& ctx, Scenegraph::BaseNode* node)
{
    if (!node)
        return;
    if (node->IsAKindOf(kObjectNodePrime))
        node->RenderInstance(ctx, kCapturePass);
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        CaptureDescendants(ctx, node->GetChild(i));
}

// Captures the connected nodes that are enabled and inside their time window. The tests go from
// special to general and each match ends with continue, so a node that fits several kinds is
// captured one way only.
void TriangleOctree::CaptureNodeInput(RenderContext& ctx, Core::NodeInput& nodeInput)
{
    for (int32_t i = 0; i < nodeInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(nodeInput.GetNode(i));
        if (!IsActive(node) || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        // An owner is not drawn itself; the objects it owns are drawn in its place. If the cast
        // fails the node contributes nothing.
        if (node->IsAKindOf(kSingleOwnerPrime) || node->IsAKindOf(kListOwnerPrime))
        {
            if (auto* owner = dynamic_cast<TriangleOctreeObjectOwner*>(node))
                for (int32_t k = 0; k < owner->GetNumOwnedObjectNodes(); ++k)
                    if (Scenegraph::BaseNode* object = owner->GetOwnedObjectNode(k))
                        object->RenderInstance(ctx, kCapturePass);
            continue;
        }
        if (node->IsAKindOf(kSceneRootPrime))
        {
            CaptureDescendants(ctx, node);
            continue;
        }
        if (node->IsAKindOf(kVoronoiPrime))
        {
            // This kind is drawn with the context's world matrix, which therefore has to be the
            // node's own. CaptureGeometry restores view, projection and view set but not the world
            // matrix; Generate saves and restores that around the whole build.
            ctx.m_worldMatrix = node->m_worldMatrix;
            ctx.UpdateWorldMatrices();
            node->RenderInstances(ctx, kCapturePass);
            continue;
        }
        // The break after the first match keeps a node that answers to two of these primes from
        // entering the triangle buffer twice.
        for (uint32_t prime : kRenderInstancesPrimes)
            if (node->IsAKindOf(prime))
            {
                node->RenderInstances(ctx, kCapturePass);
                break;
            }
    }
}

// Draws the scene with the grid as the camera, so that the draws write triangles to the buffer
// hung on the context. An object list takes precedence even when it is empty; next comes a node
// input with connections, and last the render manager's draw calls for the capture pass.
void TriangleOctree::CaptureGeometry(RenderContext& ctx, RenderManager* renderManager, Core::NodeInput* nodeInput,
                                     Core::Array<Scenegraph::BaseNode*>* objects)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    TakeTriangleBuffer(*cache);
    // Being optional, the label can end in the middle of the function and a second one can cover
    // the texture copy.
    std::optional<ComputeProfileLabel> label;
    label.emplace("CaptureGeometry");
    ctx.m_sceneTriangleBuffer = m_triangleBuffer.Get();
    // The draws advance this running index as they add triangles, so it must start at 0 and is
    // read back as the total below.
    ctx.m_sceneTriangleIndexOffset = 0;
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    // World-to-grid acts as the view and a default matrix as the projection, which leaves the
    // captured positions in grid space.
    ctx.m_view = m_worldToGridTransform;
    ctx.m_projection = Core::Matrix();
    ctx.UpdateViewProjection();
    // The capture has one view, the grid's: the frame's camera views would
    // carry each element's corners through the camera's projections.
    const CameraViewSet savedViews = ctx.m_viewSet;
    ctx.m_viewSet.m_viewCount = 0;
    if (objects)
    {
        for (int32_t i = 0; i < objects->GetCount(); ++i)
        {
            Scenegraph::BaseNode* node = (*objects)[i];
            if (IsKind(node, kObjectNodePrime) && IsActive(node))
                node->RenderInstance(ctx, kCapturePass);
        }
    }
    else if (nodeInput && nodeInput->GetNumNodes() > 0)
        CaptureNodeInput(ctx, *nodeInput);
    else if (renderManager)
        (void)renderManager->RenderDrawcallsForRenderPass(ctx, kCapturePass);
    // Has to follow the draws, as materials registered during the capture add their textures to
    // the render manager's list.
    CollectTextures(renderManager);
    ctx.m_viewSet.CopyFrom(savedViews);
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.m_sceneTriangleBuffer = nullptr;
    // The index is signed, so a negative value is taken as no triangles. The geometry is resized
    // with the count because CountVoxels and ListCells draw it with three vertices a triangle: 100
    // triangles need 300.
    m_triangleCount = static_cast<uint32_t>(std::max(ctx.m_sceneTriangleIndexOffset, 0));
    m_triangleGeometry->m_primitiveCount = m_triangleCount;
    m_triangleGeometry->m_vertexCount = m_triangleCount * 3;
    label.reset();
    label.emplace("CaptureSceneTextures");
    RebuildColourTextures(ctx);
}

// Takes over the render manager's texture list in its order, since the position in the list is
// also the slice number in the colour array.
void TriangleOctree::CollectTextures(RenderManager* renderManager)
{
    m_textures.Clear();
    if (renderManager)
        for (int32_t i = 0; i < renderManager->m_materialTextures.GetCount(); ++i)
            m_textures.Add(renderManager->m_materialTextures[i]);
    // Giving the array back marks it as out of date: RebuildColourTextures does nothing while one
    // is still held.
    GiveBack(m_colourTextureArray, m_colourArrayLease);
}

// Copies the collected textures into the slices of one array by drawing a quad into each slice,
// which also scales them to the common slice size. A list longer than kColourSlices is cut off
// there.
void TriangleOctree::RebuildColourTextures(RenderContext& ctx)
{
    BaseShader* shader = BuildShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The cache test covers the services pointer as well, which is why it can be used below
    // without another check.
    if (m_colourTextureArray || !cache)
        return;
    Hold(m_colourTextureArray, m_colourArrayLease,
         cache->LeaseTextureArray(kColourTextureSize, kColourTextureSize, kColourSlices, Format::R8G8B8A8_Unorm,
                                  Format::R8G8B8A8_Unorm, false, 1, false, 0, 0));
    D3D11::TextureArray* array = m_colourTextureArray.Get();
    if (array && shader && m_quadGeometry && shader->GetTechniqueByName("CopySceneTexture"))
    {
        const uint32_t slices = std::min<uint32_t>(kColourSlices, static_cast<uint32_t>(m_textures.GetCount()));
        for (uint32_t i = 0; i < slices && i < array->m_sliceRenderTargets.size(); ++i)
        {
            D3D11::RenderTarget* slice = array->m_sliceRenderTargets[i].Get();
            if (!slice)
                continue;
            // A missing texture still takes up its slice, filled with white, so the textures after
            // it keep their numbers.
            if (!m_textures[static_cast<int32_t>(i)])
            {
                slice->Clear(1.0f, 1.0f, 1.0f, 1.0f);
                continue;
            }
            SetTexture(*shader, "COLOURBUFFER", m_textures[static_cast<int32_t>(i)]);
            D3D11::RenderTarget* const targets[1] = {slice};
            // A failed push skips the slice without a pop. After a successful push the pop follows
            // whether or not the technique could be selected, so the stack stays balanced.
            if (!services->TargetStack().Push(targets, 1, nullptr, false))
                continue;
            if (SelectTechnique(*shader, "CopySceneTexture"))
                (void)m_quadGeometry->Draw(ctx, shader);
            (void)services->TargetStack().Pop();
        }
        SetTexture(*shader, "COLOURBUFFER", nullptr);
    }
    // Done even if the lease failed, so the effect does not keep the array that was given back.
    if (shader)
        shader->SetParam("COLOURTEXTUREARRAY", array);
}

namespace {

// Nodes that are not object nodes, null included, are passed over by the cast.
void PrepareOctreeObject(RenderContext& ctx, Scenegraph::BaseNode* node)
{
    if (auto* object = dynamic_cast<ObjectNode*>(node))
        object->RegisterLayerMaterials(ctx);
}

} // namespace

void TriangleOctree::PrepareMaterials(RenderContext& ctx, Core::NodeInput* nodeInput,
                                      Core::Array<Scenegraph::BaseNode*>* objects)
{
    // A kept build still needs this frame's material records and textures:
    // the objects register their materials as they would for their draws.
    if (objects)
    {
        for (int32_t i = 0; i < objects->GetCount(); ++i)
            if (IsKind((*objects)[i], kObjectNodePrime) && IsActive((*objects)[i]))
                PrepareOctreeObject(ctx, (*objects)[i]);
    }
    else if (nodeInput)
    {
        // The branches cover owners, plain objects and the two meshing nodes, which register their
        // materials through calls of their own. No geometry is drawn here.
        for (int32_t i = 0; i < nodeInput->GetNumNodes(); ++i)
        {
            auto* node = dynamic_cast<Scenegraph::BaseNode*>(nodeInput->GetNode(i));
            if (!node)
                continue;
            if (node->IsAKindOf(kSingleOwnerPrime) || node->IsAKindOf(kListOwnerPrime))
            {
                if (auto* owner = dynamic_cast<TriangleOctreeObjectOwner*>(node))
                    for (int32_t k = 0; k < owner->GetNumOwnedObjectNodes(); ++k)
                        PrepareOctreeObject(ctx, owner->GetOwnedObjectNode(k));
            }
            else if (node->IsAKindOf(kObjectNodePrime))
            {
                if (IsActive(node))
                    PrepareOctreeObject(ctx, node);
            }
            else if (auto* meshing = dynamic_cast<MarchingCubesMeshingNode*>(node))
                meshing->RegisterMaterialForCapture(ctx);
            else if (auto* baked = dynamic_cast<BakedSurfaceNetNode*>(node))
                baked->RegisterCaptureMaterial(ctx);
        }
    }
    // This also returns the colour array, so RebuildColourTextures will fill a new one when it is
    // next called.
    CollectTextures(ctx.m_renderManager);
}

// ---- Rebuild ---------------------------------------------------------------

void TriangleOctree::BindMaterials(RenderManager* renderManager)
{
    BaseShader* shader = BuildShader();
    if (!shader)
        return;
    // Without a render manager the parameter is set to null, which clears the material buffer of
    // an earlier build.
    SetReadable(*shader, "MATERIALPARAMETERSBUFFER", renderManager ? renderManager->m_materialBuffer.Get() : nullptr);
    shader->SetParam("COLOURTEXTUREARRAY", m_colourTextureArray.Get());
}

// The form that captures through draws. Old results are released before the first test, so a build
// that cannot go on leaves an empty grid and not a stale one. With captureOnly the work ends at
// the triangle buffer and the textures.
void TriangleOctree::Generate(RenderContext& ctx, RenderManager* renderManager, bool captureOnly,
                              Core::NodeInput* nodeInput, Core::Array<Scenegraph::BaseNode*>* objects, bool lightCache)
{
    ReleaseBuffers();
    BaseShader* shader = BuildShader();
    if (!shader)
        return;
    // A captured node may put its own world matrix on the context, so the box's matrix is kept
    // here and restored after the build.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    {
        ComputeProfileLabel label("GenerateTriangleOctree");
        // The order is fixed: the capture needs the grid transform, the materials need the
        // textures the capture collected, and BuildGrid reads the finished triangle buffer.
        ApplyGridTransform(ctx.m_worldMatrix);
        CaptureGeometry(ctx, renderManager, nodeInput, objects);
        BindMaterials(renderManager);
        RenderServices* services = ctx.Services();
        D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
        if (!captureOnly && cache && shader->GetTechniqueByName("RenderFilledCellGeometry"))
            BuildGrid(ctx, *cache, lightCache);
        if (cache)
            RunMetrics(ctx, *cache);
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

// Fills the triangle buffer with one compute dispatch per source, appending them one behind the
// other, where CaptureGeometry would use draws. Returns false if there is no effect, cache,
// triangle, buffer or technique to work with.
bool TriangleOctree::GatherGeometry(RenderContext& ctx, const ObjectNodeInput& objects)
{
    BaseShader* shader = BuildShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !cache)
        return false;
    TriangleSource sources[kMaxObjects];
    uint64_t total = 0;
    // The total comes back in 64 bits and is clamped before it is narrowed, so a huge sum cannot
    // wrap to a small count. The limit keeps the triangles' byte size below 2 GB.
    const auto resolved = static_cast<uint32_t>(objects.ResolveTriangleSources(ctx, sources, kMaxObjects, total));
    // Triangle numbers share a word with the object index (20 bits each).
    const auto triangles = static_cast<uint32_t>(std::min<uint64_t>(total, 0x7FFFF000u / kTriangleBytes));
    if (triangles == 0)
        return false;
    TakeTriangleBuffer(*cache);
    if (!m_triangleBuffer || !SelectTechnique(*shader, "GatherTriangles"))
        return false;
    ComputeProfileLabel label("CaptureGeometry");
    SetWritable(*shader, "RWTRIANGLEBUFFER", m_triangleBuffer.Get());
    shader->SetMatrixParam("WORLDTOGRIDTRANSFORM", m_worldToGridTransform);
    SetUint(*shader, "TRIANGLECAPACITY", m_triangleBuffer->m_elementCount);
    uint32_t offset = 0;
    // The offset is both the write position and the running total. With a limit of 1000, sources
    // of 700 and 500 triangles are written at 0 and 700, the second cut to 300.
    for (uint32_t i = 0; i < resolved && offset < triangles; ++i)
    {
        const TriangleSource& source = sources[i];
        const uint32_t count = std::min(source.m_triangles, triangles - offset);
        if (count == 0)
            continue;
        D3D11::StructuredBuffer* positions = source.m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
        D3D11::StructuredBuffer* indices = source.m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        SetUint(*shader, "TRIOFFSET", offset);
        // The index is the source's place in the resolved list, so skipping an empty source does
        // not renumber those that follow.
        SetUint(*shader, "OBJECTINDEX", i);
        SetReadable(*shader, "POSITIONBUFFER", positions);
        SetReadable(*shader, "INDEXBUFFER", indices);
        SetUint(*shader, "POSITIONCOUNT", positions->m_elementCount);
        SetUint(*shader, "INDEXCOUNT", indices->m_elementCount);
        SetUint(*shader, "NUMTRIANGLES", count);
        shader->SetMatrixParam("OBJWORLD", source.m_desc.m_worldMatrix);
        DispatchOnImmediateContext(*shader, ComputeGroups(count), 1, 1);
        offset += count;
    }
    // The sources' buffers belong to others and the triangle buffer is read by the next passes.
    // D3D11 does not allow a resource to be bound for reading and writing at once, so the writable
    // binding has to go first.
    SetReadable(*shader, "POSITIONBUFFER", nullptr);
    SetReadable(*shader, "INDEXBUFFER", nullptr);
    SetWritable(*shader, "RWTRIANGLEBUFFER", nullptr);
    // The number written, which also sizes the geometry drawn by the voxel passes and the next
    // triangle buffer.
    m_triangleCount = offset;
    m_triangleGeometry->m_primitiveCount = offset;
    m_triangleGeometry->m_vertexCount = offset * 3;
    CollectTextures(ctx.m_renderManager);
    RebuildColourTextures(ctx);
    return true;
}

// The form that gathers through compute, taking the context's world matrix as the box. Without
// fullBuild an existing grid is kept and true is returned at once; otherwise the answer says
// whether a grid stands at the end.
bool TriangleOctree::Generate(RenderContext& ctx, const ObjectNodeInput* objects, bool fullBuild, bool lightCache)
{
    if (!fullBuild && IsBuilt())
        return true;
    ReleaseBuffers();
    // A box without volume (or of infinite or undefined extent) maps no
    // triangle into the grid.
    const Core::Matrix& box = ctx.m_worldMatrix;
    // The absolute value admits mirrored boxes. A scale of 0.001 on three axes gives 1e-9 and
    // passes, 0.00001 gives 1e-15 and is refused. The negated comparison also refuses a NaN, which
    // very large finite entries can still produce.
    if (!BuildShader() || !objects || !IsFinite(box) || !(std::fabs(box.GetDeterminant3x3()) > kMinBoxDeterminant))
        return false;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return false;
    ComputeProfileLabel label("GenerateTriangleOctree");
    ApplyGridTransform(box);
    if (!GatherGeometry(ctx, *objects))
        return false;
    BindMaterials(ctx.m_renderManager);
    // If the effect lacks this technique the grid is skipped, while the triangle buffer and the
    // textures stay usable.
    if (BuildShader()->GetTechniqueByName("RenderFilledCellGeometry"))
        BuildGrid(ctx, *cache, lightCache);
    RunMetrics(ctx, *cache);
    return IsBuilt();
}

// First pass of the grid: draws the captured triangles with the count buffer bound for writing.
// The buffer is cleared first, so if the draw cannot run the allocation that follows reads zeros.
void TriangleOctree::CountVoxels(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                 D3D11::StructuredBuffer& voxelCounts)
{
    BaseShader& shader = *BuildShader();
    ComputeProfileLabel label("GenerateTriangleOctreeVoxels");
    voxelCounts.ClearUAVUint(0);
    SetWritable(shader, "RWVOXELTRICOUNTBUFFER", &voxelCounts);
    // The draw needs a target that sets the raster size, here one pixel per voxel in x and y. Its
    // colours are not read; the result is in the count buffer, and the target goes back to the
    // cache when the lease ends.
    D3D11::RenderTargetLease scratch =
        cache.LeaseRenderTarget(m_voxelResolution[0], m_voxelResolution[1], Format::R8G8B8A8_Unorm, 1);
    RenderServices* services = ctx.Services();
    if (scratch && services && SelectTechnique(shader, "RenderFilledCellGeometry"))
    {
        D3D11::RenderTarget* const targets[1] = {scratch.Get()};
        if (services->TargetStack().Push(targets, 1, nullptr, false))
        {
            (void)m_triangleGeometry->Draw(ctx, &shader);
            (void)services->TargetStack().Pop();
        }
    }
    // Unbound because AllocateBricksTexture reads the same buffer next.
    SetWritable(shader, "RWVOXELTRICOUNTBUFFER", nullptr);
}

// Draws the triangles a second time, now to fill the lists of the cells whose space the allocation
// reserved. It relies on BuildGrid having stored the offset, count and index resources in the
// members and bound the brick index texture.
void TriangleOctree::ListCells(RenderContext& ctx, D3D11::RenderTargetCache& cache)
{
    BaseShader& shader = *BuildShader();
    ComputeProfileLabel label("GenerateTriangleOctreeCells");
    // One pixel per cell and not per voxel: with bricks of 4 cells an edge, 64 voxels become 256
    // pixels. BuildGrid sets VOXELRESOLUTION to the same scale for this pass.
    D3D11::RenderTargetLease scratch = cache.LeaseRenderTarget(
        m_brickSize * m_voxelResolution[0], m_brickSize * m_voxelResolution[1], Format::R8G8B8A8_Unorm, 1);
    RenderServices* services = ctx.Services();
    if (!scratch || !services || !shader.GetTechniqueByName("RenderBrickMapGeometryTexture"))
        return;
    SetTexture(shader, "CELLTRIANGLEOFFSETTEXTURE", m_cellTriangleOffsetTexture.Get());
    SetWritableTexture(shader, "RWCELLTRIANGLECOUNTTEXTURE", m_cellTriangleCountTexture.Get());
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", m_cellTriangleIndexBuffer.Get());
    D3D11::RenderTarget* const targets[1] = {scratch.Get()};
    if (services->TargetStack().Push(targets, 1, nullptr, false))
    {
        (void)SelectTechnique(shader, "RenderBrickMapGeometryTexture");
        (void)m_triangleGeometry->Draw(ctx, &shader);
        (void)services->TargetStack().Pop();
    }
    SetWritableTexture(shader, "RWCELLTRIANGLECOUNTTEXTURE", nullptr);
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", nullptr);
}

// Rewrites the cell lists into fresh resources and adds the two pixel offset textures. The counter
// is started again from zero, so the dispatch size has to be derived from its old value before
// this is called, as BuildGrid does.
void TriangleOctree::Compact(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::StructuredBuffer& counter)
{
    BaseShader& shader = *BuildShader();
    counter.ClearUAVUint(0);
    // New resources are needed because the pass reads the old indices and offsets while it writes,
    // and one resource cannot be bound both ways.
    D3D11::StructuredBufferLease indices = cache.LeaseStructuredBuffer(kCellIndexCapacity, 4, false, false);
    D3D11::TextureLease offsets = LeaseUintTexture(cache, kCellTextureWidth, kCellTextureHeight);
    D3D11::TextureLease pixelOffsets = LeaseUintTexture(cache, kCellTextureWidth, kCellTextureHeight);
    D3D11::TextureLease reversePixelOffsets = LeaseUintTexture(cache, kCellTextureWidth, kCellTextureHeight);
    // Leaving here keeps the uncompacted lists in the members, since they are not replaced until
    // the end. The pixel offset textures then stay null.
    if (!indices || !offsets || !pixelOffsets || !reversePixelOffsets || !m_dispatchArguments)
        return;
    // Both maps start out as kEmptyCell, so entries the pass does not write keep that value.
    pixelOffsets->ClearUAVUint(kEmptyCell);
    reversePixelOffsets->ClearUAVUint(kEmptyCell);
    // The RW names receive the new resources and the plain names the ones ListCells filled.
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", indices.Get());
    SetWritableTexture(shader, "RWCELLTRIANGLEOFFSETTEXTURE", offsets.Get());
    SetTexture(shader, "CELLTRIANGLECOUNTTEXTURE", m_cellTriangleCountTexture.Get());
    SetTexture(shader, "CELLTRIANGLEOFFSETTEXTURE", m_cellTriangleOffsetTexture.Get());
    SetReadable(shader, "CELLTRIANGLEINDEXBUFFER", m_cellTriangleIndexBuffer.Get());
    SetWritableTexture(shader, "RWCELLPIXELOFFSETTEXTURE", pixelOffsets.Get());
    SetWritableTexture(shader, "RWCELLREVERSEPIXELOFFSETTEXTURE", reversePixelOffsets.Get());
    SetWritable(shader, "RWCOUNTERBUFFER", &counter);
    {
        ComputeProfileLabel label("CompactTriangleAllocation");
        if (SelectTechnique(shader, "CompactTriangleAllocation"))
            shader.DispatchIndirect(ctx, *m_dispatchArguments);
    }
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", nullptr);
    SetWritableTexture(shader, "RWCELLTRIANGLEOFFSETTEXTURE", nullptr);
    SetWritableTexture(shader, "RWCELLPIXELOFFSETTEXTURE", nullptr);
    SetWritableTexture(shader, "RWCELLREVERSEPIXELOFFSETTEXTURE", nullptr);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);
    SetTexture(shader, "CELLTRIANGLECOUNTTEXTURE", nullptr);
    SetTexture(shader, "CELLTRIANGLEOFFSETTEXTURE", nullptr);
    SetReadable(shader, "CELLTRIANGLEINDEXBUFFER", nullptr);
    // The old lists return to the cache here, after their bindings were taken off above. The count
    // texture is kept as it is, since this pass only reads it.
    Hold(m_cellTriangleIndexBuffer, m_cellIndexLease, std::move(indices));
    Hold(m_cellTriangleOffsetTexture, m_cellOffsetLease, std::move(offsets));
    Hold(m_cellPixelOffsetTexture, m_pixelOffsetLease, std::move(pixelOffsets));
    Hold(m_cellReversePixelOffsetTexture, m_reversePixelOffsetLease, std::move(reversePixelOffsets));
}

// Runs the grid passes in order: count, allocate bricks, derive the dispatch size, list cells and,
// with lightCache, compact. Resources stay in local leases until they are complete enough to
// store, so an early return hands them back by itself. The caller must have released the previous
// build.
void TriangleOctree::BuildGrid(RenderContext& ctx, D3D11::RenderTargetCache& cache, bool lightCache)
{
    BaseShader& shader = *BuildShader();
    const uint32_t x = m_voxelResolution[0];
    const uint32_t y = m_voxelResolution[1];
    const uint32_t z = m_voxelResolution[2];
    // A brick is a cube of cells: an edge of 4 gives 64 cells per voxel.
    const uint32_t cellsPerVoxel = m_brickSize * m_brickSize * m_brickSize;
    RenderServices* services = ctx.Services();

    // Level buffers: kept for the users that bind them, empty.
    Hold(m_octreeLevelCountBuffer, m_levelCountLease, LeaseClearedWords(cache, kLevelWords));
    Hold(m_octreeLevelOffsetBuffer, m_levelOffsetLease, LeaseClearedWords(cache, kLevelWords));
    shader.SetParam("VOXELRESOLUTION", x, y, z);
    SetUint(shader, "NUMOCTREELEVELS", 0);
    SetUint(shader, "BASEOCTREELEVELSIZE", static_cast<uint32_t>(m_baseOctreeLevelSize));
    SetUint(shader, "OCTREELEVEL", 0);
    SetUint(shader, "BRICKSIZE", m_brickSize);
    SetReadable(shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    SetUint(shader, "TRIANGLECAPACITY", m_triangleBuffer ? m_triangleBuffer->m_elementCount : 0u);

    // One byte per cell, packed four to a word: 64 cells per voxel take 16 words.
    D3D11::StructuredBufferLease voxelCounts = cache.LeaseStructuredBuffer(x * y * z * cellsPerVoxel / 4, 4, false, false);
    if (!voxelCounts || !services)
        return;
    CountVoxels(ctx, cache, *voxelCounts);

    // Brick allocation: one draw over every voxel slice.
    std::optional<ComputeProfileLabel> label;
    label.emplace("AllocateTriangleOctreeCells");
    D3D11::VolumeTextureLease bricks =
        cache.LeaseVolumeTexture(x, y, z, Format::R32_Uint, Format::R32_Uint, 1, false, true);
    D3D11::TextureLease offsets = LeaseUintTexture(cache, kCellTextureWidth, kCellTextureHeight);
    D3D11::TextureLease counts = LeaseUintTexture(cache, kCellTextureWidth, kCellTextureHeight);
    D3D11::TextureLease reverseMap = LeaseUintTexture(cache, kBrickMapWidth, kBrickMapHeight);
    D3D11::StructuredBufferLease indices = cache.LeaseStructuredBuffer(kCellIndexCapacity, 4, false, false);
    D3D11::StructuredBufferLease counter = LeaseClearedWords(cache, kCounterWords);
    // One failed lease stops the build here, before a brick or cell member is set, so users never
    // meet half a set of them.
    if (!bricks || !bricks->m_renderTarget || !offsets || !counts || !reverseMap || !indices || !counter)
        return;
    bricks->m_renderTarget->ClearARGB(0xFFFFFFFFu);
    // Cache textures may hold old values, so the counts and the reverse map start from zero before
    // the allocation writes to them.
    counts->ClearUAVUint(0);
    reverseMap->ClearUAVUint(0);
    SetReadable(shader, "VOXELTRICOUNTBUFFER", voxelCounts.Get());
    SetWritableTexture(shader, "RWCELLTRIANGLEOFFSETTEXTURE", offsets.Get());
    SetWritableTexture(shader, "RWCELLTRIANGLECOUNTTEXTURE", counts.Get());
    SetWritableTexture(shader, "RWBRICKREVERSEMAPTEXTURE", reverseMap.Get());
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", indices.Get());
    SetWritable(shader, "RWCOUNTERBUFFER", counter.Get());
    {
        D3D11::RenderTarget* const targets[1] = {bricks->m_renderTarget.Get()};
        // The technique is selected first, so that a missing one does not leave a pushed target
        // without its pop.
        if (SelectTechnique(shader, "AllocateBricksTexture") && services->TargetStack().Push(targets, 1, nullptr, false))
        {
            // One quad per slice, two triangles without shared vertices: 64 slices give 128
            // primitives and 384 vertices.
            m_sliceGeometry->m_primitiveCount = 2 * z;
            m_sliceGeometry->m_vertexCount = 6 * z;
            (void)m_sliceGeometry->Draw(ctx, &shader);
            (void)services->TargetStack().Pop();
        }
    }
    // The textures are read by later passes, which D3D11 does not permit while they are still
    // bound for writing.
    for (const char* semantic : {"RWCELLTRIANGLEOFFSETTEXTURE", "RWCELLTRIANGLECOUNTTEXTURE", "RWBRICKREVERSEMAPTEXTURE"})
        SetWritableTexture(shader, semantic, nullptr);
    SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", nullptr);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);
    SetReadable(shader, "VOXELTRICOUNTBUFFER", nullptr);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // Copied now because Compact clears the counter. CopyResource needs equal sizes, and both
    // buffers are kCounterWords words long.
    if (m_metricsEnabled && m_metricsCounterBuffer && context)
        context->CopyResource(m_metricsCounterBuffer->m_buffer.Get(), counter->m_buffer.Get());
    // Turns the counter into indirect dispatch arguments on the GPU, so the CPU need not wait to
    // learn how much was allocated. Compact uses these arguments later, after it has reset the
    // counter itself.
    if (m_dispatchArguments && SelectTechnique(shader, "GenerateBrickCellDispatchCall"))
    {
        SetReadable(shader, "COUNTERBUFFER", counter.Get());
        SetWritable(shader, "RWDISPATCHBUFFER", m_dispatchArguments->GetWritableBuffer());
        shader.Dispatch(ctx, 1, 1, 1);
        SetReadable(shader, "COUNTERBUFFER", nullptr);
        SetWritable(shader, "RWDISPATCHBUFFER", nullptr);
        (void)m_dispatchArguments->UpdateCountBuffer(nullptr);
    }
    label.reset();
    // ListCells and Compact take these from the members, so they are stored before those are
    // called.
    Hold(m_cellTriangleOffsetTexture, m_cellOffsetLease, std::move(offsets));
    Hold(m_cellTriangleCountTexture, m_cellCountLease, std::move(counts));
    Hold(m_brickReverseMapTexture, m_reverseMapLease, std::move(reverseMap));
    Hold(m_cellTriangleIndexBuffer, m_cellIndexLease, std::move(indices));

    // Cell lists, walked at the cell resolution.
    SetReadableVolume(shader, "BRICKINDEXTEXTURE", bricks.Get());
    // For the listing the resolution is given in cells, so a grid of 64 voxels with 4 cells an
    // edge is announced as 256. It goes back to voxels straight after, before Compact runs.
    shader.SetParam("VOXELRESOLUTION", m_brickSize * x, m_brickSize * y, m_brickSize * z);
    ListCells(ctx, cache);
    shader.SetParam("VOXELRESOLUTION", x, y, z);
    // Without compaction the lists stay as ListCells wrote them, and no pixel offset textures
    // exist.
    if (lightCache)
        Compact(ctx, cache, *counter);
    SetReadableVolume(shader, "BRICKINDEXTEXTURE", nullptr);
    SetReadable(shader, "TRIANGLEBUFFER", nullptr);
    // Stored last, once its reading binding is gone; until here the local lease alone kept the
    // brick texture alive.
    Hold(m_brickIndexTexture, m_brickIndexLease, std::move(bricks));
}

// Lets a compute pass turn the counters into metrics and reads them back several passes late, so
// that the CPU seldom waits for the GPU. An early return does not advance the frame number, so the
// ring moves on only with passes that really ran.
void TriangleOctree::RunMetrics(RenderContext& ctx, D3D11::RenderTargetCache& cache)
{
    BaseShader* shader = BuildShader();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_metricsEnabled || !shader || !context || !m_metricsCounterBuffer ||
        !shader->GetTechniqueByName("GenerateMetrics"))
        return;
    D3D11::StructuredBufferLease metrics = LeaseClearedWords(cache, kCounterWords);
    if (!metrics)
        return;
    SetReadable(*shader, "COUNTERBUFFER", m_metricsCounterBuffer.Get());
    SetWritable(*shader, "RWMETRICSBUFFER", metrics.Get());
    if (SelectTechnique(*shader, "GenerateMetrics"))
        shader->Dispatch(ctx, 1, 1, 1);
    SetReadable(*shader, "COUNTERBUFFER", nullptr);
    SetWritable(*shader, "RWMETRICSBUFFER", nullptr);
    // Staging buffers are created on first use and then kept. If creation fails the slot stays
    // null and is tried again when its turn comes round.
    Core::Ref<D3D11::StructuredBuffer>& slot = m_metricsReadback[m_metricsFrame % kMetricsRing];
    if (!slot)
    {
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (staging->CreateStaging(metrics->m_elementCount, metrics->m_elementSize))
            slot = staging;
    }
    if (slot)
        context->CopyResource(slot->m_buffer.Get(), metrics->m_buffer.Get());
    metrics.Reset();
    // The oldest copy of the ring: seven passes old, normally long done.
    D3D11::StructuredBuffer* oldest = m_metricsReadback[(m_metricsFrame + 1) % kMetricsRing].Get();
    // In a ring of eight, pass 8 writes slot 0 and reads slot 1, which pass 1 filled. The first
    // eight passes read nothing.
    if (m_metricsFrame >= kMetricsRing && oldest)
    {
        // If the buffer cannot be read the three figures keep their former values. They describe
        // an earlier pass, not the build just finished.
        if (const auto* words = static_cast<const uint32_t*>(oldest->LockRead(true)))
        {
            m_sceneTriangleCount = words[0];
            m_triangleCellLinkCount = words[1];
            m_occupiedBrickCount = words[2];
        }
        oldest->Unlock();
    }
    ++m_metricsFrame;
}

} // namespace Halvenmark::Fwd
