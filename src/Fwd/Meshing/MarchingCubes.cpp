/*
 * Builds triangle meshes that live in GPU buffers, from a distance volume, an octree of records or
 * caller arrays, and then edits, draws or captures them through passes of one effect. A generation
 * fills a position buffer, turns its append counter into indirect dispatch arguments, fills a
 * triangle buffer, turns that counter into dispatch and indexed draw arguments, and finally builds
 * vertex connectivity. No count is read back to the CPU: capacities bound the buffers, and the
 * argument buffers carry the real sizes from pass to pass. Smoothing, collapsing, subdivision,
 * morphing and normals therefore need a finished generation, and drawing also needs the index
 * buffer made after the last change of triangles. Working buffers are leases from the render
 * target cache, so most editing passes read one buffer, write a fresh one and swap it in.
 */
#include "Fwd/Meshing/MarchingCubes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMarchingCubes;
extern const size_t kMarchingCubesSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MarchingCubesDetail {

using Platform::Gpu::Format;

// Instances ask the render services for these keys, so they share one effect and one point
// geometry instead of each holding its own.
constexpr const char* kEffectKey = "MarchingCubes/effect";
constexpr const char* kPointGeometryKey = "MarchingCubes/pointGeometry";
// Cell passes divide each grid axis by this and drop the remainder: 64 cells give 16 groups, 66
// also give 16, and 3 give none.
constexpr uint32_t kCellGroupEdge = 4;
// Four floats per element, for positions and normals alike. LoadMesh uploads with this stride, so
// its callers must supply four floats per vertex, not three.
constexpr uint32_t kPositionBytes = 16;
// Three 32-bit vertex indices. The index buffer is sized with the same figure, so a triangle
// element and its index data take equal space.
constexpr uint32_t kTriangleBytes = 12;
constexpr uint32_t kWordBytes = 4;
// Fixed number of triangle slots reserved per vertex: a capacity of 1000 vertices leases 12000
// words. A vertex has no room for more neighbours than this.
constexpr uint32_t kTrianglesPerVertex = 12;
// Words reserved per vertex in the connected-vertices buffer, so 1000 vertices take 16000 words.
constexpr uint32_t kConnectionStride = 16;
constexpr uint32_t kGridLookupBytes = 8;
// Marks a cell or octree record without a vertex in the surface net passes. Zero would not do,
// because it is a valid vertex index.
constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
// The D3D11 topology value for patches of three control points, which hull shaders need in place
// of a triangle list.
constexpr uint32_t kPatchList3 = 35;
constexpr float kSmoothingRemainderThreshold = 0.02f;

// The lookup textures: semantic, the key they are shared under, size and
// format, and the texel builder.
enum LookupIndex
{
    // Taken from the public constant so that callers of GetLookupTexture and this table agree. The
    // values index both kLookupRows and m_lookupTextures, so they must keep the order of the rows.
    kTriangleEdges = MarchingCubes::kTriangleEdgeLookup,
    kTriangleCounts = 1,
    kEdgeOrigins = 2,
    kSurfaceNetCube = 3,
    kSurfaceNetEdges = 4,
};

struct LookupRow
{
    const char* semantic;
    const char* key;
    uint32_t width;
    uint32_t height;
    Format format;
    // Must agree with the format, since width times this is the row pitch of the upload: 8 texels
    // of 4 bytes give 32 bytes.
    uint32_t texelBytes;
};

// The order follows LookupIndex, and the constructor and BindGrid walk kLookupTextureCount rows,
// so a new row needs all three changed together. The builder for a row must return width * height
// * texelBytes bytes; the first one needs 8 * 256 * 4 = 8192.
const LookupRow kLookupRows[] = {
    {"MARCHINGCUBESLOOKUPTEXTURE", "MarchingCubes/MarchingCubesLookupTexture", 8, 256, Format::R8G8B8A8_Uint, 4},
    {"TRIANGLECOUNTLOOKUPTEXTURE", "MarchingCubes/TriangleLookupTexture", 256, 1, Format::R8_Uint, 1},
    {"EDGELOOKUPTEXTURE", "MarchingCubes/EdgeLookupTexture", 16, 256, Format::R8G8B8A8_Uint, 4},
    {"SURFACENETCUBELOOKUPTABLE", "MarchingCubes/SurfaceNetCubeTable", 24, 1, Format::R32_Uint, 4},
    {"SURFACENETEDGELOOKUPTABLE", "MarchingCubes/SurfaceNetEdgeTable", 256, 1, Format::R32_Uint, 4},
};

// Returns the bytes to upload for one row. The byte-format tables come back as they are built,
// while the two 32-bit tables are unpacked from words first. An index outside the named cases
// falls through to the surface net edge table, so callers have to stay within the rows.
std::vector<uint8_t> LookupTexels(int32_t index)
{
    namespace T = MarchingCubesTables;
    // Splits words lowest byte first, the order in which the GPU reads an R32 texel: 0x01020304
    // becomes 04, 03, 02, 01.
    auto bytesOf = [](const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
            for (size_t k = 0; k < 4; ++k)
                bytes[4 * i + k] = uint8_t(words[i] >> (8 * k));
        return bytes;
    };
    switch (index)
    {
    case kTriangleEdges:
        return T::BuildTriangleEdgeTexels();
    case kTriangleCounts:
        return T::BuildTriangleCountTexels();
    case kEdgeOrigins:
        return T::BuildEdgeOriginTexels();
    case kSurfaceNetCube:
        return bytesOf(T::BuildSurfaceNetCubeTable());
    default:
        return bytesOf(T::BuildSurfaceNetEdgeTable());
    }
}

// Returns a texture with one reference that the caller takes over, or null when creation fails.
// The failed object is given up through Release because it is reference counted.
D3D11::Texture* MakeLookupTexture(int32_t index)
{
    const LookupRow& row = kLookupRows[index];
    const std::vector<uint8_t> texels = LookupTexels(index);
    auto* texture = new D3D11::Texture();
    if (!texture->Create(row.width, row.height, 1, row.format, false, texels.data(), row.width * row.texelBytes))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Every buffer semantic of the effect, unbound after each pass so that no
// pass keeps a buffer the cache may hand to someone else. The volumes stay
// bound for the whole of a generation.
const char* const kResourceSemantics[] = {
    "SDFTEXTURE", "APPENDCOUNTBUFFER", "TRIANGLECOUNTBUFFER",
    "RWTRIANGLECOUNTBUFFER", "VERTEXCOUNTBUFFER", "RWVERTEXCOUNTBUFFER", "RWDRAWCALLBUFFER",
    "RWINDEXDRAWCALLBUFFER", "RWVERTEXDRAWCALLBUFFER", "VERTEXPOSITIONBUFFER", "RWVERTEXPOSITIONBUFFER",
    "VERTEXNORMALBUFFER", "RWVERTEXNORMALBUFFER", "RWVERTEXNORMALUINTBUFFER", "VERTEXCOLOURBUFFER",
    "RWVERTEXCOLOURBUFFER", "VERTEXINDEXBUFFER", "RWVERTEXINDEXBUFFER", "GRIDLOOKUPBUFFER", "RWGRIDLOOKUPBUFFER",
    "INDEXBUFFER", "RWTRIANGLEBUFFER", "RWSUBDIVIDEDTRIANGLEBUFFER", "RWINDEXBUFFER", "TRIANGLESPERVERTEXBUFFER",
    "RWTRIANGLESPERVERTEXBUFFER", "TRIANGLEINDICESPERVERTEXBUFFER", "RWTRIANGLEINDICESPERVERTEXBUFFER",
    "CONNECTEDVERTICESBUFFER", "RWCONNECTEDVERTICESBUFFER", "EDGEINDEXBUFFER", "RWEDGEINDEXBUFFER",
    "RWDESTINATIONPOSITIONBUFFER", "RWDESTINATIONNORMALBUFFER", "RWDESTINATIONCOLOURBUFFER",
    "RWDESTINATIONINDEXBUFFER", "RWDESTINATIONVERTEXCOUNTBUFFER", "RWDESTINATIONTRIANGLECOUNTBUFFER",
    "DESTINATIONVERTEXCOUNTBUFFER", "DESTINATIONTRIANGLECOUNTBUFFER", "RWSCENETRIANGLEBUFFER",
    "RWSURFACENETMASKBUFFER"};

// Clears both the read and the write view of each parameter, since the list mixes the two kinds,
// and skips semantics the effect lacks. After any dispatch helper a pass must therefore bind all
// its buffers again. The potential and colour volumes and the octree buffers are not in the list;
// they stay bound until the generation that set them clears them itself.
void UnbindResources(BaseShader& shader)
{
    for (const char* semantic : kResourceSemantics)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        }
}

// A null resource binds a null view, which removes whatever was bound before; a semantic the
// effect does not have is ignored. SetReadableView follows the same rule for shader resource
// views.
template <typename Resource>
void SetWritableView(BaseShader& shader, const char* semantic, Resource* resource)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(resource ? resource->m_unorderedAccessView.Get() : nullptr);
}

template <typename Resource>
void SetReadableView(BaseShader& shader, const char* semantic, Resource* resource)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(resource ? resource->m_shaderResourceView.Get() : nullptr);
}

void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// Used for lease sizes, because D3D11 cannot create a buffer of zero bytes and a grid with an
// empty axis yields a capacity of 0.
uint32_t AtLeastOne(uint32_t n)
{
    return n > 0 ? n : 1;
}

} // namespace MarchingCubesDetail

using namespace MarchingCubesDetail;

// Creates the argument and count buffers of this instance and fetches the shared effect, point
// geometry and lookup textures. Without a device or render services it returns early, which leaves
// the shared members empty; later methods test for that instead of failing here.
MarchingCubes::MarchingCubes()
{
    m_drawArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    m_indexDrawArguments =
        D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    // Vertex passes and triangle passes follow different counts, so each has its own dispatch
    // arguments. Subdivide rewrites both when the mesh grows.
    m_vertexDispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_triangleDispatchArguments =
        D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);

    m_appendCount = Core::MakeRefAdopted(new D3D11::RawBuffer());
    m_triangleCount = Core::MakeRefAdopted(new D3D11::RawBuffer());
    m_vertexCount = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    const uint32_t zeros[4] = {0, 0, 0, 0};
    if (!m_appendCount->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false) ||
        !m_triangleCount->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false) ||
        !m_vertexCount->Create(4, kWordBytes, false, true, zeros))
    {
        // All three count buffers are dropped if one of them fails, so a test of m_vertexCount
        // alone, as in CanGenerate and AllocateCapture, stands for the whole set.
        m_appendCount = nullptr;
        m_triangleCount = nullptr;
        m_vertexCount = nullptr;
    }

    m_pointGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_pointGeometry->m_topology = GeometryTopology::kPointList;
    m_triangleGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_triangleGeometry->m_topology = GeometryTopology::kTriangleList;

    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_sharedPoint = services->Shared<BaseGeometry>(kPointGeometryKey, [] { return CreatePointGeometry(); });
    m_ownEffect = services->Shared<BaseShader>(kEffectKey, [] {
        auto* shader = new BaseShader();
        // A blob the effect layer refuses leaves an effect without
        // techniques: every pass is then skipped.
        (void)shader->Create(EmbeddedEffectBlob::kMarchingCubes, EmbeddedEffectBlob::kMarchingCubesSize, 0);
        return shader;
    });
    for (int32_t i = 0; i < kLookupTextureCount; ++i)
        m_lookupTextures[i] = services->Shared<D3D11::Texture>(kLookupRows[i].key, [i] { return MakeLookupTexture(i); });
}

// The order matters: the leases are returned first, then the context lets go of its input
// bindings, and only then are the shared references dropped. An instance that never got the shared
// point geometry leaves the context alone.
MarchingCubes::~MarchingCubes()
{
    ReleaseBuffers();
    // The context may keep the last draw's layout and streams.
    if (m_sharedPoint)
        BaseGeometry::UnbindAll();
    m_effect = nullptr;
    m_ownEffect.Reset();
    for (auto& texture : m_lookupTextures)
        texture.Reset();
    m_sharedPoint.Reset();
}

// An index out of range gives null, and so does a texture that could not be created, so callers
// have to test the result.
D3D11::Texture* MarchingCubes::GetLookupTexture(int32_t index) const
{
    return index >= 0 && index < kLookupTextureCount ? m_lookupTextures[index].Get() : nullptr;
}

// A budget, not an exact bound: 3/8 of a vertex per cell for marching cubes and 3/16 for surface
// nets. A 64 x 64 x 64 grid has 262144 cells, giving 98304 and 49152. The multiplication comes
// before the shift to keep precision, so 3 * cells has to fit in 32 bits. The passes receive the
// result as VERTEXCAPACITY.
uint32_t MarchingCubes::PositionCapacity(uint32_t cells, int32_t mode)
{
    return mode == kSurfaceNets ? (3u * cells) >> 4 : (3u * cells) >> 3;
}

// Two triangles per cell for marching cubes, one per four cells for surface nets: 262144 cells
// give 524288 and 65536.
uint32_t MarchingCubes::TriangleCapacity(uint32_t cells, int32_t mode)
{
    return mode == kSurfaceNets ? cells >> 2 : 2u * cells;
}

// Counts whole passes plus one for a remainder above the threshold, capped at kMaxSmoothingPasses.
// An amount of 2.5 truncates to 2, leaves 0.5 and gives 3 passes.
uint32_t MarchingCubes::SmoothingPassCount(float amount)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives no passes.
    if (!(amount > 0.0f))
        return 0;
    const float whole = std::trunc(amount);
    // The cap is applied while the value is still a float, since converting a huge or infinite
    // float to an integer is undefined.
    uint32_t passes = uint32_t(std::min(whole, float(kMaxSmoothingPasses)));
    if (amount - whole > kSmoothingRemainderThreshold)
        ++passes;
    // The remainder may have added a pass on top of a full cap, so the limit is applied once more.
    return std::min(passes, kMaxSmoothingPasses);
}

// Full passes get weight 1 and the last one the fraction, so the effect grows smoothly with the
// amount: 2.5 gives 1, 1 and 0.5 for passes 0, 1 and 2.
float MarchingCubes::SmoothingPassWeight(float amount, uint32_t pass)
{
    return std::clamp(amount - float(pass), 0.0f, 1.0f);
}

int32_t MarchingCubes::CollapsePassCount(int32_t iterations)
{
    return std::clamp(iterations, 0, kMaxCollapsePasses);
}

// Hashes an integer to a repeatable value from -1 to 1. The masked hash lies in 0 to 2^31 - 1, and
// dividing by 2^30 spreads it over 0 to 2 before the subtraction. For n = 0 the products vanish,
// the hash is 1376312589 and the result is about -0.282.
float MarchingCubes::CollapseLatticeValue(int32_t n)
{
    // 32-bit wrapping arithmetic, as the pass computes it.
    const uint32_t k = uint32_t(n);
    const uint32_t m = (k << 13) ^ k;
    const uint32_t hash = (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0f - float(hash) / 1073741824.0f;
}

// Packs red into the lowest byte and alpha into the highest. Channels are clamped and then
// truncated, not rounded, so 0.5 becomes 127 and the colour (1, 0.5, 0, 1) becomes 0xFF007FFF.
uint32_t MarchingCubes::PackColour(float r, float g, float b, float a)
{
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16) | (byte(a) << 24);
}

// Looks the cache up on each call instead of storing it, and asks for the services only while a
// device exists. A null result means that nothing can be leased.
D3D11::RenderTargetCache* MarchingCubes::Cache() const
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    return services ? services->Cache() : nullptr;
}

// The gate for generation. The data steps behind it use the cache and the count buffers without
// testing them again, so an entry point that skips this check would dereference null. Feature
// level 11_0 is required for shader model 5 compute and indirect dispatch.
bool MarchingCubes::CanGenerate() const
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    return services && services->Cache() && GetEffect() && m_vertexCount &&
           services->Device().m_featureLevel >= Platform::Gpu::FeatureLevel::Level11_0;
}

// Leases a position buffer with an append counter, or returns an empty lease. The counter is reset
// because a cached buffer can still hold the count of its last use, and appended vertices would
// then start behind it.
D3D11::StructuredBufferLease MarchingCubes::NewPositions(uint32_t capacity)
{
    D3D11::RenderTargetCache* cache = Cache();
    if (!cache)
        return {};
    D3D11::StructuredBufferLease positions = cache->LeaseStructuredBuffer(AtLeastOne(capacity), kPositionBytes, false, true);
    if (positions)
        positions->ResetCounter();
    return positions;
}

// Connectivity describes one particular set of triangles, so its three buffers go together.
// Smoothing, collapsing and subdivision test m_connectedVertices and normals test
// m_trianglesPerVertex, which turns them into no-ops until the buffers are rebuilt.
void MarchingCubes::ReleaseConnectivity()
{
    m_trianglesPerVertex.Reset();
    m_triangleIndicesPerVertex.Reset();
    m_connectedVertices.Reset();
}

// Used on destruction, before a mesh is loaded and whenever a needed lease fails, so a half-built
// mesh is not left behind. The grid size and the count buffers are not touched.
void MarchingCubes::ReleaseBuffers()
{
    ReleaseConnectivity();
    // The geometry must let go of the index buffer before the lease returns it to the cache, or a
    // later draw could read a buffer someone else is filling.
    if (m_triangleGeometry)
        m_triangleGeometry->SetIndexBuffer(nullptr, false);
    m_indexBuffer.Reset();
    m_positions.Reset();
    m_normals.Reset();
    m_colours.Reset();
    m_triangles.Reset();
    m_vertexCapacity = 0;
    m_triangleCapacity = 0;
}

// Sets the values shared by all passes of a generation, once, because UnbindResources does not
// clear them. Null volumes are accepted and simply unbind; the octree path uses that.
void MarchingCubes::BindGrid(BaseShader& shader, float potentialTarget, D3D11::VolumeTexture* distance,
                             D3D11::VolumeTexture* colour) const
{
    const float w = float(m_width), h = float(m_height), d = float(m_depth);
    SetFloat(shader, "POTENTIALTARGET", potentialTarget);
    SetReadableVolume(shader, "GRIDCOLOURTARGET", colour);
    SetReadableVolume(shader, "POTENTIALTEXTURE", distance);
    for (int32_t i = 0; i < kLookupTextureCount; ++i)
        SetTexture(shader, kLookupRows[i].semantic, m_lookupTextures[i].Get());
    SetVector(shader, "GRIDSIZE", Core::Vector3(w, h, d));
    // An empty axis gets an inverse of 0 instead of a division by zero; 64 cells give 0.015625.
    SetVector(shader, "INVGRIDSIZE", Core::Vector3(w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f,
                                                   d > 0 ? 1.0f / d : 0.0f));
    SetInt(shader, "GRIDWIDTH", int32_t(m_width));
    SetInt(shader, "GRIDHEIGHT", int32_t(m_height));
    SetInt(shader, "GRIDDEPTH", int32_t(m_depth));
    SetUint(shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
    SetInt(shader, "USEPOTENTIALS", 0);
}

// Gives a pass the limits and the GPU-side counts it works within. It has to run before each
// dispatch, since UnbindResources clears the two count buffers along with the rest.
void MarchingCubes::BindMesh(BaseShader& shader) const
{
    SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
    SetUint(shader, "TRIANGLECAPACITY", m_triangleCapacity);
    SetUint(shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
    SetReadableView(shader, "VERTEXCOUNTBUFFER", m_vertexCount.Get());
    SetReadableView(shader, "TRIANGLECOUNTBUFFER", m_triangleCount.Get());
}

// Runs the selected technique with a group count that only the GPU knows. RunAppendDispatchCall or
// Subdivide must have written m_vertexDispatchArguments for the current mesh. The caller selects
// the technique and binds its own buffers first; they are all unbound on return.
void MarchingCubes::DispatchOverVertices(RenderContext& ctx, BaseShader& shader)
{
    BindMesh(shader);
    shader.DispatchIndirect(ctx, *m_vertexDispatchArguments);
    UnbindResources(shader);
}

// The counterpart for triangles: its group count comes from m_triangleDispatchArguments, written
// by RunIndexDataDispatchCall or Subdivide.
void MarchingCubes::DispatchOverTriangles(RenderContext& ctx, BaseShader& shader)
{
    BindMesh(shader);
    shader.DispatchIndirect(ctx, *m_triangleDispatchArguments);
    UnbindResources(shader);
}

// Runs over the whole grid with a group count computed on the CPU, as no GPU count exists at this
// stage. If an axis is shorter than one group nothing is dispatched, but the buffers are still
// unbound so that the next pass starts clean.
void MarchingCubes::DispatchOverCells(RenderContext& ctx, BaseShader& shader)
{
    const uint32_t x = m_width / kCellGroupEdge, y = m_height / kCellGroupEdge, z = m_depth / kCellGroupEdge;
    if (x > 0 && y > 0 && z > 0)
        shader.Dispatch(ctx, x, y, z);
    UnbindResources(shader);
}

// Turns the raw append count into the vertex count and the arguments for vertex passes, in a
// single group. m_appendCount must already hold the counter of the new positions, so CopyCountTo,
// or the upload in LoadMesh, comes first.
void MarchingCubes::RunAppendDispatchCall(RenderContext& ctx, BaseShader& shader)
{
    if (!SelectTechnique(shader, "GenerateAppendDispatchCall"))
        return;
    SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
    SetReadableView(shader, "APPENDCOUNTBUFFER", m_appendCount.Get());
    SetWritableView(shader, "RWVERTEXCOUNTBUFFER", m_vertexCount.Get());
    SetWritableView(shader, "RWDRAWCALLBUFFER", m_vertexDispatchArguments->GetWritableBuffer());
    shader.Dispatch(ctx, 1, 1, 1);
    UnbindResources(shader);
    // Comes after the dispatch and the unbinding, when the new arguments are written and their
    // view is no longer bound as an output.
    m_vertexDispatchArguments->UpdateCountBuffer(nullptr);
}

// Does the same for triangles and also writes the indexed draw arguments, so that a later draw
// needs no CPU count. m_triangleCount must hold the current count; the scale tells the pass how
// far subdivision has multiplied it.
void MarchingCubes::RunIndexDataDispatchCall(RenderContext& ctx, BaseShader& shader)
{
    if (!SelectTechnique(shader, "GenerateIndexDataDispatchCall"))
        return;
    SetUint(shader, "TRIANGLECAPACITY", m_triangleCapacity);
    SetUint(shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
    SetWritableView(shader, "RWTRIANGLECOUNTBUFFER", m_triangleCount.Get());
    SetWritableView(shader, "RWDRAWCALLBUFFER", m_triangleDispatchArguments->GetWritableBuffer());
    SetWritableView(shader, "RWINDEXDRAWCALLBUFFER", m_indexDrawArguments->GetWritableBuffer());
    shader.Dispatch(ctx, 1, 1, 1);
    UnbindResources(shader);
    m_triangleDispatchArguments->UpdateCountBuffer(nullptr);
    m_indexDrawArguments->UpdateCountBuffer(nullptr);
}

// Builds the mesh from a distance volume in the current mode. Old positions, normals, indices and
// connectivity are dropped before the checks, so a call that cannot run leaves nothing for the
// editing methods to work on. The colour volume may be null. The index buffer is not made here;
// GenerateIndexBuffer follows once the triangles are final.
void MarchingCubes::GenerateMarchingCubesGeometry(RenderContext& ctx, float potentialTarget,
                                                  D3D11::VolumeTexture* distance, D3D11::VolumeTexture* colour)
{
    m_positions.Reset();
    m_normals.Reset();
    if (m_triangleGeometry)
        m_triangleGeometry->SetIndexBuffer(nullptr, false);
    m_indexBuffer.Reset();
    ReleaseConnectivity();
    if (!CanGenerate() || !distance)
        return;
    BaseShader& shader = *GetEffect();
    m_width = distance->m_desc.width;
    m_height = distance->m_desc.height;
    m_depth = distance->m_desc.depth;
    // A new mesh has not been subdivided yet; a scale left over from the previous mesh would
    // multiply its triangle count.
    m_triangleCountScale = 1;
    BindGrid(shader, potentialTarget, distance, colour);

    ComputeProfileLabel label("GenerateMarchingCubesGeometry");
    if (m_mode == kSurfaceNets)
        GenerateSurfaceNetData(ctx, shader);
    else
        GenerateMarchingCubesData(ctx, shader);
    // Also reached when the data step gave up. The positions are then gone and the call returns at
    // once.
    GenerateVertexConnections(ctx, shader);
    // The volumes stayed bound through all passes and are not among the semantics UnbindResources
    // clears, so they are released here.
    SetReadableVolume(shader, "POTENTIALTEXTURE", nullptr);
    SetReadableVolume(shader, "GRIDCOLOURTARGET", nullptr);
}

// Builds a surface net from octree records instead of a volume, with the same steps and the same
// reset before the checks. The caller supplies the dispatch arguments that cover the records.
void MarchingCubes::GenerateGeometrySurfaceNetsOctree(RenderContext& ctx, D3D11::StructuredBuffer* octree,
                                                      D3D11::DrawIndirectArgumentBuffer* octreeArguments,
                                                      D3D11::StructuredBuffer* levelRecord, int32_t levels,
                                                      float potentialTarget)
{
    m_positions.Reset();
    m_normals.Reset();
    if (m_triangleGeometry)
        m_triangleGeometry->SetIndexBuffer(nullptr, false);
    m_indexBuffer.Reset();
    ReleaseConnectivity();
    if (!CanGenerate() || !octree || !octreeArguments || !levelRecord || levels < 0 || levels > 12)
        return;
    BaseShader& shader = *GetEffect();
    // Each level doubles the edge of the virtual grid, so 3 levels make it 8 times the base size.
    // The accepted range of 0 to 12 levels keeps the shift within bounds.
    m_width = m_height = m_depth = kOctreeBaseLevelSize << levels;
    m_triangleCountScale = 1;
    BindGrid(shader, potentialTarget, nullptr, nullptr);
    SetReadableView(shader, "OCTREEBUFFER", octree);
    SetReadableView(shader, "LEVELINDEXOFFSETBUFFER", levelRecord);
    SetUint(shader, "OCTREECAPACITY", octree->m_elementCount);
    SetInt(shader, "OCTREEBASELEVELSIZE", int32_t(kOctreeBaseLevelSize));
    SetInt(shader, "NUMOCTREELEVELS", levels);

    ComputeProfileLabel label("GenerateGeometrySurfaceNetsOctree");
    GenerateSurfaceNetOctreeData(ctx, shader, *octree, *octreeArguments, *levelRecord);
    GenerateVertexConnections(ctx, shader);
    // The cast names a buffer type, because the template cannot deduce one from a plain null
    // pointer.
    SetReadableView(shader, "OCTREEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    SetReadableView(shader, "LEVELINDEXOFFSETBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void MarchingCubes::GenerateSurfaceNetOctreeData(RenderContext& ctx, BaseShader& shader,
                                                 D3D11::StructuredBuffer& octree,
                                                 D3D11::DrawIndirectArgumentBuffer& octreeArguments,
                                                 D3D11::StructuredBuffer& levelRecord)
{
    D3D11::RenderTargetCache* cache = Cache();
    ComputeProfileLabel label("GenerateVertexData");
    // Every buffer holds one entry a record of the octree.
    const uint32_t records = octree.m_elementCount;
    // Vertices, and later triangles, are bounded by the record count, not by cells: the virtual
    // grid can be far larger than the octree that samples it.
    m_vertexCapacity = records;
    D3D11::StructuredBufferLease vertexIndex =
        cache->LeaseStructuredBuffer(AtLeastOne(records), kWordBytes, false, false);
    D3D11::StructuredBufferLease gridLookup =
        cache->LeaseStructuredBuffer(AtLeastOne(records), kGridLookupBytes, false, false);
    m_positions = NewPositions(records);
    if (!vertexIndex || !gridLookup || !m_positions)
    {
        ReleaseBuffers();
        return;
    }
    // Records that produce no vertex keep this mark, so stale indices from an earlier lease cannot
    // pass for real ones.
    vertexIndex->ClearUAVUint(kNoVertex);
    SetUint(shader, "VERTEXINDEXCAPACITY", records);
    if (SelectTechnique(shader, "GenerateSurfaceNetVerticesOctree"))
    {
        SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
        SetWritableView(shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
        SetWritableView(shader, "RWVERTEXINDEXBUFFER", vertexIndex.Get());
        SetWritableView(shader, "RWGRIDLOOKUPBUFFER", gridLookup.Get());
        // This pass runs over the octree's arguments because the vertex count does not exist yet.
        // Later passes run over the vertices it appended.
        shader.DispatchIndirect(ctx, octreeArguments);
        UnbindResources(shader);
    }
    m_positions->CopyCountTo(m_appendCount.Get());
    RunAppendDispatchCall(ctx, shader);

    D3D11::RenderTargetCache& pool = *cache;
    m_colours.Reset();
    // Colours are optional: with an effect that lacks the technique m_colours stays empty, and the
    // mesh is built all the same.
    if (shader.GetTechniqueByName("GenerateVertexColoursOctree"))
    {
        ComputeProfileLabel colourLabel("GenerateVertexColours");
        m_colours = pool.LeaseStructuredBuffer(AtLeastOne(records), kWordBytes, false, false);
        if (m_colours && SelectTechnique(shader, "GenerateVertexColoursOctree"))
        {
            SetReadableView(shader, "GRIDLOOKUPBUFFER", gridLookup.Get());
            SetWritableView(shader, "RWVERTEXCOLOURBUFFER", m_colours.Get());
            DispatchOverVertices(ctx, shader);
        }
    }
    {
        ComputeProfileLabel relaxLabel("RelaxSurfaceNet");
        // Each round reads the current positions and writes a fresh buffer, so no vertex sees a
        // neighbour already moved in the same round. If a lease fails, the result of the completed
        // rounds is kept. The vertex count is unaffected, since it was copied from the first
        // buffer's counter before.
        for (int32_t i = 0; i < m_relaxIterations; ++i)
        {
            if (!SelectTechnique(shader, "SmoothSurfaceNetVerticesOctree"))
                break;
            D3D11::StructuredBufferLease relaxed = NewPositions(m_vertexCapacity);
            if (!relaxed)
                break;
            SetReadableView(shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
            SetReadableView(shader, "VERTEXINDEXBUFFER", vertexIndex.Get());
            SetReadableView(shader, "GRIDLOOKUPBUFFER", gridLookup.Get());
            SetWritableView(shader, "RWVERTEXPOSITIONBUFFER", relaxed.Get());
            DispatchOverVertices(ctx, shader);
            m_positions = std::move(relaxed);
        }
    }
    ComputeProfileLabel indexLabel("GenerateAppendIndexData");
    m_triangleCapacity = records;
    m_triangles = cache->LeaseStructuredBuffer(AtLeastOne(m_triangleCapacity), kTriangleBytes, false, true);
    if (!m_triangles)
    {
        ReleaseBuffers();
        return;
    }
    // Triangles are appended, so the counter of a reused buffer has to start at zero.
    m_triangles->ResetCounter();
    if (SelectTechnique(shader, "GenerateSurfaceNetIndicesOctree"))
    {
        SetReadableView(shader, "VERTEXINDEXBUFFER", vertexIndex.Get());
        SetReadableView(shader, "GRIDLOOKUPBUFFER", gridLookup.Get());
        SetWritableView(shader, "RWTRIANGLEBUFFER", m_triangles.Get());
        DispatchOverVertices(ctx, shader);
    }
    m_triangles->CopyCountTo(m_triangleCount.Get());
    RunIndexDataDispatchCall(ctx, shader);
    (void)levelRecord;
}

// Takes a finished mesh from memory: four floats per vertex and three indices per triangle.
// Earlier buffers are released first, so a false result leaves no mesh. Zero triangles are
// accepted, zero vertices are not. The counts are uploaded where the append counters would have
// gone, and the usual argument and connectivity passes follow.
bool MarchingCubes::LoadMesh(RenderContext& ctx, const float* positions, uint32_t vertexCount,
                             const uint32_t* triangles, uint32_t triangleCount)
{
    ReleaseBuffers();
    D3D11::RenderTargetCache* cache = Cache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!CanGenerate() || !context || !positions || !triangles || vertexCount == 0)
        return false;
    // The passes use these indices to address per-vertex buffers, so one bad index rejects the
    // whole mesh: with 4 vertices the highest index allowed is 3.
    for (uint32_t i = 0; i < 3 * triangleCount; ++i)
        if (triangles[i] >= vertexCount)
            return false;
    BaseShader& shader = *GetEffect();
    m_width = m_height = m_depth = 1;
    m_triangleCountScale = 1;
    m_vertexCapacity = vertexCount;
    m_triangleCapacity = AtLeastOne(triangleCount);
    m_positions = NewPositions(vertexCount);
    m_triangles = cache->LeaseStructuredBuffer(m_triangleCapacity, kTriangleBytes, false, true);
    if (!m_positions || !m_triangles)
    {
        ReleaseBuffers();
        return false;
    }
    context->UpdateSubresource(m_positions->m_buffer.Get(), 0, nullptr, positions, vertexCount * kPositionBytes, 0);
    if (triangleCount > 0)
        context->UpdateSubresource(m_triangles->m_buffer.Get(), 0, nullptr, triangles, triangleCount * kTriangleBytes, 0);
    // The first word carries the count and the rest are zero, filling the same buffers that
    // CopyCountTo fills for generated meshes.
    const uint32_t vertexWords[4] = {vertexCount, 0, 0, 0};
    const uint32_t triangleWords[4] = {triangleCount, 0, 0, 0};
    context->UpdateSubresource(m_appendCount->m_buffer.Get(), 0, nullptr, vertexWords, sizeof(vertexWords), 0);
    context->UpdateSubresource(m_triangleCount->m_buffer.Get(), 0, nullptr, triangleWords, sizeof(triangleWords), 0);
    RunAppendDispatchCall(ctx, shader);
    RunIndexDataDispatchCall(ctx, shader);
    GenerateVertexConnections(ctx, shader);
    return true;
}

// Marching cubes in two sweeps over the grid: the first appends vertices and records their indices
// per cell, the second appends triangles that look those indices up. Triangles can thus share
// vertices instead of repeating them. The index buffer is a local lease and returns to the cache
// at the end.
void MarchingCubes::GenerateMarchingCubesData(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = Cache();
    const uint32_t cells = m_width * m_height * m_depth;
    ComputeProfileLabel label("GenerateVertexData");
    // Three words per cell, so 262144 cells need 786432. Both sweeps receive this limit and have
    // to address the buffer in the same way.
    const uint32_t indexCapacity = 3u * cells;
    D3D11::StructuredBufferLease vertexIndex =
        cache->LeaseStructuredBuffer(AtLeastOne(indexCapacity), kWordBytes, false, false);
    m_vertexCapacity = PositionCapacity(cells, kMarchingCubes);
    m_positions = NewPositions(m_vertexCapacity);
    if (!vertexIndex || !m_positions)
    {
        ReleaseBuffers();
        return;
    }
    vertexIndex->ClearUAVUint(0);
    if (SelectTechnique(shader, "GenerateVerticesCounter"))
    {
        SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
        SetUint(shader, "VERTEXINDEXCAPACITY", indexCapacity);
        SetWritableView(shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
        SetWritableView(shader, "RWVERTEXINDEXBUFFER", vertexIndex.Get());
        DispatchOverCells(ctx, shader);
    }
    // The counter has to be copied before the vertex passes run, because their group count is
    // derived from it.
    m_positions->CopyCountTo(m_appendCount.Get());
    RunAppendDispatchCall(ctx, shader);
    // Done while the colour volume is still bound; GenerateMarchingCubesGeometry releases it at
    // the end.
    GenerateVertexColours(ctx);

    ComputeProfileLabel indexLabel("GenerateAppendIndexData");
    m_triangleCapacity = TriangleCapacity(cells, kMarchingCubes);
    m_triangles = cache->LeaseStructuredBuffer(AtLeastOne(m_triangleCapacity), kTriangleBytes, false, true);
    if (!m_triangles)
    {
        ReleaseBuffers();
        return;
    }
    m_triangles->ResetCounter();
    if (SelectTechnique(shader, "GenerateAppendIndexBuffer"))
    {
        SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
        SetUint(shader, "TRIANGLECAPACITY", m_triangleCapacity);
        SetUint(shader, "VERTEXINDEXCAPACITY", indexCapacity);
        SetReadableView(shader, "VERTEXINDEXBUFFER", vertexIndex.Get());
        SetWritableView(shader, "RWTRIANGLEBUFFER", m_triangles.Get());
        DispatchOverCells(ctx, shader);
    }
    m_triangles->CopyCountTo(m_triangleCount.Get());
    RunIndexDataDispatchCall(ctx, shader);
}

// Surface nets need one index word per cell, plus a lookup entry per vertex. The triangle pass
// therefore runs over the vertices, not over the grid as in marching cubes, and costs nothing for
// empty cells.
void MarchingCubes::GenerateSurfaceNetData(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = Cache();
    const uint32_t cells = m_width * m_height * m_depth;
    ComputeProfileLabel label("GenerateVertexData");
    m_vertexCapacity = PositionCapacity(cells, kSurfaceNets);
    D3D11::StructuredBufferLease vertexIndex = cache->LeaseStructuredBuffer(AtLeastOne(cells), kWordBytes, false, false);
    D3D11::StructuredBufferLease gridLookup =
        cache->LeaseStructuredBuffer(AtLeastOne(m_vertexCapacity), kGridLookupBytes, false, false);
    m_positions = NewPositions(m_vertexCapacity);
    if (!vertexIndex || !gridLookup || !m_positions)
    {
        ReleaseBuffers();
        return;
    }
    // Cells that the surface does not cross keep the no-vertex mark, which the relaxing and
    // triangle passes can tell from vertex 0.
    vertexIndex->ClearUAVUint(kNoVertex);
    if (SelectTechnique(shader, "GenerateSurfaceNetVertices"))
    {
        SetUint(shader, "VERTEXCAPACITY", m_vertexCapacity);
        SetUint(shader, "VERTEXINDEXCAPACITY", cells);
        SetWritableView(shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
        SetWritableView(shader, "RWVERTEXINDEXBUFFER", vertexIndex.Get());
        SetWritableView(shader, "RWGRIDLOOKUPBUFFER", gridLookup.Get());
        DispatchOverCells(ctx, shader);
    }
    m_positions->CopyCountTo(m_appendCount.Get());
    RunAppendDispatchCall(ctx, shader);
    // Colours are made before relaxing, so they belong to the positions as first generated.
    GenerateVertexColours(ctx);

    {
        ComputeProfileLabel relaxLabel("RelaxSurfaceNet");
        // Reads one position buffer and writes another, then swaps. The index and lookup buffers
        // stay valid across rounds because vertices move but keep their numbers.
        for (int32_t i = 0; i < m_relaxIterations; ++i)
        {
            if (!SelectTechnique(shader, "SmoothSurfaceNetVertices"))
                break;
            D3D11::StructuredBufferLease relaxed = NewPositions(m_vertexCapacity);
            if (!relaxed)
                break;
            SetUint(shader, "VERTEXINDEXCAPACITY", cells);
            SetReadableView(shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
            SetReadableView(shader, "VERTEXINDEXBUFFER", vertexIndex.Get());
            SetReadableView(shader, "GRIDLOOKUPBUFFER", gridLookup.Get());
            SetWritableView(shader, "RWVERTEXPOSITIONBUFFER", relaxed.Get());
            DispatchOverVertices(ctx, shader);
            m_positions = std::move(relaxed);
        }
    }

    ComputeProfileLabel indexLabel("GenerateAppendIndexData");
    m_triangleCapacity = TriangleCapacity(cells, kSurfaceNets);
    m_triangles = cache->LeaseStructuredBuffer(AtLeastOne(m_triangleCapacity), kTriangleBytes, false, true);
    if (!m_triangles)
    {
        ReleaseBuffers();
        return;
    }
    m_triangles->ResetCounter();
    if (SelectTechnique(shader, "GenerateSurfaceNetIndices"))
    {
        SetUint(shader, "VERTEXINDEXCAPACITY", cells);
        SetReadableView(shader, "VERTEXINDEXBUFFER", vertexIndex.Get());
        SetReadableView(shader, "GRIDLOOKUPBUFFER", gridLookup.Get());
        SetWritableView(shader, "RWTRIANGLEBUFFER", m_triangles.Get());
        DispatchOverVertices(ctx, shader);
    }
    m_triangles->CopyCountTo(m_triangleCount.Get());
    RunIndexDataDispatchCall(ctx, shader);
}

// Builds what the editing passes need: for each vertex a triangle count with a fixed block of
// triangle slots, then a block of connected vertices derived from them. It must run again whenever
// triangles or vertex numbers change, as after Subdivide; moving vertices does not require it.
void MarchingCubes::GenerateVertexConnections(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = Cache();
    ReleaseConnectivity();
    if (!cache || !m_positions || !m_triangles)
        return;
    const uint32_t capacity = m_vertexCapacity;
    {
        ComputeProfileLabel label("CountTrianglesPerVertex");
        m_trianglesPerVertex = cache->LeaseStructuredBuffer(AtLeastOne(capacity), kWordBytes, false, false);
        m_triangleIndicesPerVertex =
            cache->LeaseStructuredBuffer(AtLeastOne(kTrianglesPerVertex * capacity), kWordBytes, false, false);
        // The two buffers are only useful as a pair, so losing one drops both.
        if (!m_trianglesPerVertex || !m_triangleIndicesPerVertex)
        {
            ReleaseConnectivity();
            return;
        }
        // The pass counts upwards, so counts from an earlier lease have to be cleared. The slot
        // buffer is not cleared.
        m_trianglesPerVertex->ClearUAVUint(0);
        if (SelectTechnique(shader, "CountTrianglesPerVertex"))
        {
            SetReadableView(shader, "INDEXBUFFER", m_triangles.Get());
            SetWritableView(shader, "RWTRIANGLESPERVERTEXBUFFER", m_trianglesPerVertex.Get());
            SetWritableView(shader, "RWTRIANGLEINDICESPERVERTEXBUFFER", m_triangleIndicesPerVertex.Get());
            DispatchOverTriangles(ctx, shader);
        }
    }
    ComputeProfileLabel label("GenerateVertexConnections");
    m_connectedVertices = cache->LeaseStructuredBuffer(AtLeastOne(kConnectionStride * capacity), kWordBytes, false, false);
    // The triangle lists survive a failure here, so normals can still be generated while
    // smoothing, collapsing and subdivision are skipped.
    if (!m_connectedVertices)
        return;
    if (SelectTechnique(shader, "GenerateConnectedEdges"))
    {
        SetReadableView(shader, "INDEXBUFFER", m_triangles.Get());
        SetReadableView(shader, "TRIANGLESPERVERTEXBUFFER", m_trianglesPerVertex.Get());
        SetReadableView(shader, "TRIANGLEINDICESPERVERTEXBUFFER", m_triangleIndicesPerVertex.Get());
        SetWritableView(shader, "RWCONNECTEDVERTICESBUFFER", m_connectedVertices.Get());
        DispatchOverVertices(ctx, shader);
    }
}

// Copies the triangles into a real index buffer, since D3D11 does not allow a structured buffer to
// be bound as one. It has to run after the last step that replaces m_triangles, such as Subdivide,
// or the draw shows the old triangles.
void MarchingCubes::GenerateIndexBuffer(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = Cache();
    BaseShader* shader = GetEffect();
    if (!cache || !shader || !m_triangles || !m_triangleGeometry)
        return;
    ComputeProfileLabel label("GenerateIndexBuffer");
    m_triangleGeometry->SetIndexBuffer(nullptr, false);
    // Sized for the full capacity because the true count is on the GPU: 65536 triangles take
    // 786432 bytes.
    m_indexBuffer = cache->LeaseIndexBuffer(kTriangleBytes * m_triangles->m_elementCount);
    if (!m_indexBuffer)
        return;
    if (SelectTechnique(*shader, "CopyToIndexBuffer"))
    {
        SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
        SetWritableView(*shader, "RWINDEXBUFFER", m_indexBuffer.Get());
        DispatchOverTriangles(ctx, *shader);
    }
    const uint32_t cells = m_width * m_height * m_depth;
    m_triangleGeometry->SetIndexBuffer(m_indexBuffer.Get(), false);
    // Upper bounds: the draw takes its counts from the index-draw arguments.
    m_triangleGeometry->m_primitiveCount = AtLeastOne(cells);
    m_triangleGeometry->m_vertexCount = AtLeastOne(3u * cells);
}

// Moves vertices towards a smoother surface in several passes, the last one weighted by the
// fraction of the amount. Only positions change, so triangles and connectivity stay valid, but
// normals made earlier no longer fit. If a lease fails, the passes already done are kept.
void MarchingCubes::SmoothVertices(RenderContext& ctx)
{
    BaseShader* shader = GetEffect();
    const uint32_t passes = SmoothingPassCount(m_smoothingAmount);
    if (!shader || !m_positions || !m_connectedVertices || passes == 0)
        return;
    ComputeProfileLabel label("SmoothVertices");
    for (uint32_t i = 0; i < passes; ++i)
    {
        if (!SelectTechnique(*shader, "SmoothVertices"))
            return;
        D3D11::StructuredBufferLease smoothed = NewPositions(m_vertexCapacity);
        if (!smoothed)
            return;
        SetFloat(*shader, "SMOOTHINGWEIGHT", SmoothingPassWeight(m_smoothingAmount, i));
        SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
        SetReadableView(*shader, "CONNECTEDVERTICESBUFFER", m_connectedVertices.Get());
        SetReadableView(*shader, "TRIANGLESPERVERTEXBUFFER", m_trianglesPerVertex.Get());
        SetReadableView(*shader, "TRIANGLEINDICESPERVERTEXBUFFER", m_triangleIndicesPerVertex.Get());
        SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", smoothed.Get());
        DispatchOverVertices(ctx, *shader);
        // The old buffer's lease ends here, and the next pass reads what this one wrote.
        m_positions = std::move(smoothed);
    }
}

// Each round first lets a weighting pass update the positions in place, then lets the collapse
// read them and write a fresh buffer. The triangle and connectivity buffers are not rewritten, so
// all rounds work from the same connections.
void MarchingCubes::CollapseEdges(RenderContext& ctx, float maxEdgeLength, int32_t iterations,
                                  const Core::Vector3& weightDirection, float noiseScale)
{
    BaseShader* shader = GetEffect();
    if (!shader || !m_positions || !m_connectedVertices)
        return;
    ComputeProfileLabel label("CollapseEdges");
    // Set once before the loop: these are plain values, and unbinding between passes clears only
    // buffer views.
    SetFloat(*shader, "MAXEDGELENGTH", maxEdgeLength);
    SetVector(*shader, "EDGELENGTHWEIGHTDIRECTION", weightDirection);
    SetFloat(*shader, "COLLAPSEEDGENOISESCALE", noiseScale);
    const int32_t passes = CollapsePassCount(iterations);
    for (int32_t i = 0; i < passes; ++i)
    {
        // Tested before the weighting pass, which writes into the live positions; without a
        // collapse to follow, that would alter the mesh for nothing.
        if (!shader->GetTechniqueByName("CollapseEdges"))
            return;
        if (SelectTechnique(*shader, "WeightCollapseVertices"))
        {
            SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
            DispatchOverVertices(ctx, *shader);
        }
        D3D11::StructuredBufferLease collapsed = NewPositions(m_vertexCapacity);
        if (!collapsed || !SelectTechnique(*shader, "CollapseEdges"))
            return;
        SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        SetReadableView(*shader, "CONNECTEDVERTICESBUFFER", m_connectedVertices.Get());
        SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", collapsed.Get());
        DispatchOverVertices(ctx, *shader);
        m_positions = std::move(collapsed);
    }
}

// Splits each triangle into four by adding vertices on the edges. One call performs one step;
// m_subdivisionCount only has to be at least 1. New buffers are filled from the old ones and
// swapped in afterwards, so a failed lease leaves the mesh as it was.
void MarchingCubes::Subdivide(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = Cache();
    BaseShader* shader = GetEffect();
    if (m_subdivisionCount < 1 || !cache || !shader || !m_positions || !m_triangles || !m_connectedVertices)
        return;
    ComputeProfileLabel label("Subdivide");
    const uint32_t cells = m_width * m_height * m_depth;
    // Capacities come from the grid because the true counts are unknown here: 262144 cells give
    // 786432 vertices, 1048576 edge entries and 524288 triangles.
    const uint32_t newVertexCapacity = 3u * cells;
    const uint32_t edgeCapacity = 4u * cells;
    const uint32_t newTriangleCapacity = 2u * cells;
    D3D11::StructuredBufferLease positions = NewPositions(newVertexCapacity);
    D3D11::StructuredBufferLease edgeIndex =
        cache->LeaseStructuredBuffer(AtLeastOne(edgeCapacity), kWordBytes, false, false);
    D3D11::StructuredBufferLease triangles =
        cache->LeaseStructuredBuffer(AtLeastOne(newTriangleCapacity), kTriangleBytes, false, false);
    if (!positions || !edgeIndex || !triangles)
        return;
    edgeIndex->ClearUAVUint(0);
    SetUint(*shader, "EDGEINDEXCAPACITY", edgeCapacity);
    SetUint(*shader, "SUBDIVIDEDTRIANGLECAPACITY", newTriangleCapacity);
    // The existing vertices enter the new buffer before any midpoint does, so this pass has to
    // come before SubdivideEdges.
    if (SelectTechnique(*shader, "SubdivideCopyVertices"))
    {
        SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", positions.Get());
        DispatchOverVertices(ctx, *shader);
    }
    if (SelectTechnique(*shader, "SubdivideEdges"))
    {
        // The midpoints go into the new buffer: its capacity bounds them.
        SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        SetReadableView(*shader, "CONNECTEDVERTICESBUFFER", m_connectedVertices.Get());
        SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", positions.Get());
        SetWritableView(*shader, "RWEDGEINDEXBUFFER", edgeIndex.Get());
        BindMesh(*shader);
        // BindMesh has just set the capacity of the old mesh, which is too small for a buffer that
        // also takes midpoints. This override is why the pass is dispatched by hand;
        // DispatchOverVertices would set the old value again.
        SetUint(*shader, "VERTEXCAPACITY", newVertexCapacity);
        shader->DispatchIndirect(ctx, *m_vertexDispatchArguments);
        UnbindResources(*shader);
    }
    if (SelectTechnique(*shader, "SubdivideTriangles"))
    {
        SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
        SetReadableView(*shader, "CONNECTEDVERTICESBUFFER", m_connectedVertices.Get());
        SetReadableView(*shader, "EDGEINDEXBUFFER", edgeIndex.Get());
        SetWritableView(*shader, "RWSUBDIVIDEDTRIANGLEBUFFER", triangles.Get());
        DispatchOverTriangles(ctx, *shader);
    }
    // Swapped only now, because all three passes above read the old buffers.
    m_positions = std::move(positions);
    m_triangles = std::move(triangles);
    m_vertexCapacity = newVertexCapacity;
    // The new buffer's counter, reset when it was leased, now supplies the vertex count for the
    // argument pass.
    m_positions->CopyCountTo(m_appendCount.Get());
    // One pass rewrites the vertex, triangle and draw arguments together. It reads the old
    // triangle count and the scale from before this step, so both must still be unchanged here.
    if (SelectTechnique(*shader, "GenerateSubdividedIndexDataDispatchCall"))
    {
        SetUint(*shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
        SetUint(*shader, "VERTEXCAPACITY", m_vertexCapacity);
        SetReadableView(*shader, "APPENDCOUNTBUFFER", m_appendCount.Get());
        SetReadableView(*shader, "TRIANGLECOUNTBUFFER", m_triangleCount.Get());
        SetWritableView(*shader, "RWVERTEXCOUNTBUFFER", m_vertexCount.Get());
        SetWritableView(*shader, "RWDRAWCALLBUFFER", m_triangleDispatchArguments->GetWritableBuffer());
        SetWritableView(*shader, "RWVERTEXDRAWCALLBUFFER", m_vertexDispatchArguments->GetWritableBuffer());
        SetWritableView(*shader, "RWINDEXDRAWCALLBUFFER", m_indexDrawArguments->GetWritableBuffer());
        shader->Dispatch(ctx, 1, 1, 1);
        UnbindResources(*shader);
        m_triangleDispatchArguments->UpdateCountBuffer(nullptr);
        m_vertexDispatchArguments->UpdateCountBuffer(nullptr);
        m_indexDrawArguments->UpdateCountBuffer(nullptr);
    }
    m_triangleCapacity = newTriangleCapacity;
    // The triangle count buffer keeps the original count and the scale carries the growth: 1000
    // triangles with a scale of 16 after two steps stand for 16000.
    m_triangleCountScale *= 4;
    SetUint(*shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
    // Vertex numbers and triangles are new, so the old connections are useless for further
    // smoothing or another step.
    GenerateVertexConnections(ctx, *shader);
}

// Pulls the vertices towards the surface of another distance field by the blend amount. Positions
// are rewritten in place over kMorphPasses passes, and the triangles stay as they are. Normals
// have to be generated afterwards to match.
void MarchingCubes::MorphToSdf(RenderContext& ctx, D3D11::VolumeTexture* field, const Core::Matrix& volumeToWorld,
                               const Core::Matrix& gridToWorld, float blend)
{
    BaseShader* shader = GetEffect();
    if (!shader || !field || !m_positions || !SelectTechnique(*shader, "MorphToSdf"))
        return;
    Core::Matrix worldToVolume;
    worldToVolume.Invert(volumeToWorld, false);
    // Applied left to right: grid space to world, then world to the field's unit cube.
    const Core::Matrix localToField = gridToWorld * worldToVolume;
    Core::Matrix fieldToLocal;
    fieldToLocal.Invert(localToField, false);
    // Starts inverted, so the first corner replaces both bounds.
    Core::Vector3 low(3.4e38f, 3.4e38f, 3.4e38f), high(-3.4e38f, -3.4e38f, -3.4e38f);
    // The bits of k pick the corners of the unit cube: k = 5 gives (1, 0, 1). All eight are
    // needed, because a rotated field can reach its extremes at any of them.
    for (int32_t k = 0; k < 8; ++k)
    {
        Core::Vector3 corner(float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1)), out;
        Core::Vector3TransformPoint(out, corner, fieldToLocal);
        low = Core::Vector3(std::min(low.x, out.x), std::min(low.y, out.y), std::min(low.z, out.z));
        high = Core::Vector3(std::max(high.x, out.x), std::max(high.y, out.y), std::max(high.z, out.z));
    }
    shader->SetMatrixParam("LOCALTOSDFTRANSFORM", localToField);
    shader->SetMatrixParam("SDFTOLOCALTRANSFORM", fieldToLocal);
    SetVector(*shader, "SDFBOUNDSCENTRE", (low + high) * 0.5f);
    // Half the extent, to go with the centre: bounds from 2 to 6 give a centre of 4 and a size of
    // 2.
    SetVector(*shader, "SDFBOUNDSSIZE", (high - low) * 0.5f);
    SetFloat(*shader, "SDFBLENDAMOUNT", blend);
    for (uint32_t i = 0; i < kMorphPasses; ++i)
    {
        // Bound again in each pass, since SDFTEXTURE is among the semantics cleared after a
        // dispatch.
        SetReadableVolume(*shader, "SDFTEXTURE", field);
        SetWritableView(*shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
        DispatchOverVertices(ctx, *shader);
    }
}

// Computes one normal per vertex from the triangles that touch it, so it needs the connectivity
// buffers and should follow the last step that moves vertices. Old normals are dropped first, and
// a call that cannot finish leaves none instead of outdated ones.
void MarchingCubes::GenerateNormals(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = Cache();
    BaseShader* shader = GetEffect();
    m_normals.Reset();
    if (!cache || !shader || !m_positions || !m_trianglesPerVertex ||
        !shader->GetTechniqueByName("GenerateVertexNormals"))
        return;
    ComputeProfileLabel label("GenerateNormals");
    m_normals = cache->LeaseStructuredBuffer(AtLeastOne(m_vertexCapacity), kPositionBytes, false, false);
    if (!m_normals || !SelectTechnique(*shader, "GenerateVertexNormals"))
        return;
    SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
    SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
    SetReadableView(*shader, "TRIANGLESPERVERTEXBUFFER", m_trianglesPerVertex.Get());
    SetReadableView(*shader, "TRIANGLEINDICESPERVERTEXBUFFER", m_triangleIndicesPerVertex.Get());
    SetWritableView(*shader, "RWVERTEXNORMALBUFFER", m_normals.Get());
    // The same view goes to both semantics; one that the effect lacks is skipped.
    SetWritableView(*shader, "RWVERTEXNORMALUINTBUFFER", m_normals.Get());
    DispatchOverVertices(ctx, *shader);
}

// Fills one packed colour per vertex, sampling the volume bound by BindGrid. It therefore has to
// run inside a generation, after the vertex arguments are written. Old colours are dropped even
// when the effect has no such technique.
void MarchingCubes::GenerateVertexColours(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = Cache();
    BaseShader* shader = GetEffect();
    m_colours.Reset();
    if (!cache || !shader || !m_positions || !shader->GetTechniqueByName("GenerateVertexColours"))
        return;
    ComputeProfileLabel label("GenerateVertexColours");
    m_colours = cache->LeaseStructuredBuffer(AtLeastOne(m_vertexCapacity), kWordBytes, false, false);
    if (!m_colours || !SelectTechnique(*shader, "GenerateVertexColours"))
        return;
    // The colour volume stays bound from the generation.
    SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
    SetWritableView(*shader, "RWVERTEXCOLOURBUFFER", m_colours.Get());
    // Dispatched by hand so that only the two buffers bound here are released afterwards, not the
    // whole list.
    BindMesh(*shader);
    shader->DispatchIndirect(ctx, *m_vertexDispatchArguments);
    for (const char* semantic : {"VERTEXPOSITIONBUFFER", "RWVERTEXCOLOURBUFFER"})
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        {
            param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        }
}

// Feeds the mesh to the caller's shader and runs the technique that matches the pass. Capture
// passes dispatch over the stored triangles, the others draw with GPU-written counts and need
// GenerateIndexBuffer first. The result is 0 only without a shader; a missing technique or index
// buffer draws nothing and still returns 1.
int32_t MarchingCubes::RenderGeometry(RenderContext& ctx, BaseShader* shader, D3D11::VolumeTexture* distance,
                                      float potentialTarget, int32_t passId, float normalSmoothing)
{
    constexpr int32_t kTriangleCapturePass = -15;
    // This pass does not use the caller's shader: its technique is taken from the shared effect,
    // which is empty when no services were available.
    if (passId == kTriangleCapturePass)
        shader = m_ownEffect.Get();
    if (!shader)
        return 0;
    const float smoothing = std::clamp(normalSmoothing, 0.0f, 1.0f);
    const float w = float(m_width), h = float(m_height), d = float(m_depth);
    SetVector(*shader, "GRIDSIZE", Core::Vector3(w, h, d));
    SetVector(*shader, "INVGRIDSIZE", Core::Vector3(w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f,
                                                    d > 0 ? 1.0f / d : 0.0f));
    SetInt(*shader, "GRIDWIDTH", int32_t(m_width));
    SetInt(*shader, "GRIDHEIGHT", int32_t(m_height));
    SetInt(*shader, "GRIDDEPTH", int32_t(m_depth));
    SetTexture(*shader, "MARCHINGCUBESLOOKUPTEXTURE", m_lookupTextures[kTriangleEdges].Get());
    SetTexture(*shader, "TRIANGLECOUNTLOOKUPTEXTURE", m_lookupTextures[kTriangleCounts].Get());
    SetReadableVolume(*shader, "POTENTIALTEXTURE", distance);
    SetFloat(*shader, "POTENTIALTARGET", potentialTarget);
    SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
    SetReadableView(*shader, "VERTEXNORMALBUFFER", m_normals.Get());
    SetReadableView(*shader, "VERTEXCOLOURBUFFER", m_colours.Get());
    SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
    SetFloat(*shader, "NORMALSMOOTHING", smoothing);
    BindMesh(*shader);
    // The context receives the clamped value, so it and the shader work with the same smoothing.
    ctx.m_surface.m_normalSmoothness = smoothing;

    ComputeProfileLabel label("RenderGeometry");
    const char* technique = nullptr;
    switch (passId)
    {
    case 3:
        technique = "RenderShadowIndexedGeometry";
        break;
    case kTriangleCapturePass:
        technique = "CopyTriangleOctreeGeometry";
        break;
    case -14:
    case -12:
        technique = "CaptureTriangleOctreeGeometry";
        break;
    case -11:
        technique = "RenderNormalDepthSamplesPass";
        break;
    case -9:
        technique = "RenderPixelCountsPass";
        break;
    default:
        technique = ctx.m_tessellation ? "RenderIndexedGeometryTessellation" : "RenderIndexedGeometry";
        break;
    }
    if (!SelectTechnique(*shader, technique))
        return 1;
    // The capture passes run over the stored triangles instead of drawing.
    if (passId == kTriangleCapturePass || passId == -14 || passId == -12)
    {
        SetInt(*shader, "MATERIALINDEX", ctx.GetObjectInt(ObjectStateWord::kMaterialIndex));
        SetInt(*shader, "OBJECTINDEX", ctx.m_objectIndex);
        // The frame's record buffer and this draw's place in it come with
        // the context.
        SetUint(*shader, "SCENETRIANGLECAPACITY",
                ctx.m_sceneTriangleBuffer ? ctx.m_sceneTriangleBuffer->m_elementCount : 0u);
        shader->DispatchIndirect(ctx, *m_triangleDispatchArguments);
        UnbindResources(*shader);
        return 1;
    }
    if (!m_triangleGeometry || !m_triangleGeometry->m_indexBuffer)
        return 1;
    // Tessellation needs patches, but the geometry is reused by other draws, so its topology is
    // changed for this one draw and then put back.
    const uint32_t topology = m_triangleGeometry->m_topology;
    if (ctx.m_tessellation)
        m_triangleGeometry->m_topology = kPatchList3;
    (void)m_triangleGeometry->DrawIndexedIndirect(ctx, shader, m_sharedPoint.Get(), m_indexDrawArguments.Get());
    m_triangleGeometry->m_topology = topology;
    return 1;
}

// Prepares this object to collect other meshes: AllocateCapture once, CaptureVertices for each
// source, then FinishCapture before drawing. Capacities are fixed because the total is not known
// beforehand.
void MarchingCubes::AllocateCapture(uint32_t width, uint32_t height, uint32_t depth)
{
    D3D11::RenderTargetCache* cache = Cache();
    m_positions.Reset();
    m_colours.Reset();
    m_normals.Reset();
    if (m_triangleGeometry)
        m_triangleGeometry->SetIndexBuffer(nullptr, false);
    m_indexBuffer.Reset();
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_triangleCountScale = 1;
    if (!cache || !m_vertexCount)
        return;
    m_positions = NewPositions(kCaptureVertexCapacity);
    m_colours = cache->LeaseStructuredBuffer(kCaptureVertexCapacity, kWordBytes, false, false);
    m_normals = cache->LeaseStructuredBuffer(kCaptureVertexCapacity, kPositionBytes, false, false);
    m_indexBuffer = cache->LeaseIndexBuffer(kCaptureIndexBytes);
    m_vertexCapacity = kCaptureVertexCapacity;
    // Twelve bytes per triangle; the division drops any incomplete triangle at the end of the
    // buffer.
    m_triangleCapacity = kCaptureIndexBytes / kTriangleBytes;
    // The counts are where the next capture starts writing, so they have to be zero before the
    // first one.
    m_vertexCount->ClearUAVUint(0);
    m_triangleCount->ClearUAV();
    if (m_indexBuffer && m_triangleGeometry)
    {
        // Captured triangles go straight into this index buffer, so GenerateIndexBuffer is not
        // needed for a capture.
        m_triangleGeometry->SetIndexBuffer(m_indexBuffer.Get(), false);
        m_triangleGeometry->m_primitiveCount = kCaptureVertexCapacity;
        m_triangleGeometry->m_vertexCount = kCaptureVertexCapacity;
    }
}

// Adds this mesh to the destination. The vertex and triangle passes both read the destination's
// counts as they stood before the call, and only the last pass raises them. With 100 vertices
// already captured both passes see 100, so new indices can be shifted to match the new vertices.
// Updating the counts earlier would break that match.
void MarchingCubes::CaptureVertices(RenderContext& ctx, MarchingCubes& destination)
{
    BaseShader* shader = GetEffect();
    if (!shader || !m_positions || !destination.m_positions || !destination.m_indexBuffer)
        return;
    // Called again for each pass, because unbinding clears the two count views.
    auto bindDestination = [&] {
        SetUint(*shader, "DESTINATIONVERTEXCAPACITY", destination.m_vertexCapacity);
        SetUint(*shader, "DESTINATIONTRIANGLECAPACITY", destination.m_triangleCapacity);
        SetReadableView(*shader, "DESTINATIONVERTEXCOUNTBUFFER", destination.m_vertexCount.Get());
        SetReadableView(*shader, "DESTINATIONTRIANGLECOUNTBUFFER", destination.m_triangleCount.Get());
    };
    if (SelectTechnique(*shader, "CaptureVertices"))
    {
        bindDestination();
        // Bit 0 stands for normals and bit 1 for colours, so 3 means both. Missing attributes are
        // bound as null, and the mask tells the pass not to rely on them.
        SetUint(*shader, "CAPTUREATTRIBUTES", (m_normals ? 1u : 0u) | (m_colours ? 2u : 0u));
        SetReadableView(*shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        SetReadableView(*shader, "VERTEXNORMALBUFFER", m_normals.Get());
        SetReadableView(*shader, "VERTEXCOLOURBUFFER", m_colours.Get());
        SetWritableView(*shader, "RWDESTINATIONPOSITIONBUFFER", destination.m_positions.Get());
        SetWritableView(*shader, "RWDESTINATIONNORMALBUFFER", destination.m_normals.Get());
        SetWritableView(*shader, "RWDESTINATIONCOLOURBUFFER", destination.m_colours.Get());
        DispatchOverVertices(ctx, *shader);
    }
    if (m_triangles && SelectTechnique(*shader, "CaptureTriangles"))
    {
        bindDestination();
        SetReadableView(*shader, "INDEXBUFFER", m_triangles.Get());
        SetWritableView(*shader, "RWDESTINATIONINDEXBUFFER", destination.m_indexBuffer.Get());
        DispatchOverTriangles(ctx, *shader);
    }
    if (SelectTechnique(*shader, "UpdateCapturedGeometryCounts"))
    {
        // Only the capacities are set here, not the readable counts: D3D11 does not allow a buffer
        // to be bound for reading and writing at once, and this pass writes them.
        SetUint(*shader, "DESTINATIONVERTEXCAPACITY", destination.m_vertexCapacity);
        SetUint(*shader, "DESTINATIONTRIANGLECAPACITY", destination.m_triangleCapacity);
        SetWritableView(*shader, "RWDESTINATIONVERTEXCOUNTBUFFER", destination.m_vertexCount.Get());
        SetWritableView(*shader, "RWDESTINATIONTRIANGLECOUNTBUFFER", destination.m_triangleCount.Get());
        BindMesh(*shader);
        // BindMesh has just set the usual capacity; zero keeps an old triangle count from being
        // added for a mesh without triangles.
        if (!m_triangles)
            SetUint(*shader, "TRIANGLECAPACITY", 0u);
        shader->Dispatch(ctx, 1, 1, 1);
        UnbindResources(*shader);
    }
}

// Runs on the destination after the last capture and turns the collected triangle count into
// dispatch and draw arguments. Until then the draw arguments do not reflect what was captured.
void MarchingCubes::FinishCapture(RenderContext& ctx)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    SetUint(*shader, "TRIANGLECOUNTSCALE", m_triangleCountScale);
    SetReadableView(*shader, "TRIANGLECOUNTBUFFER", m_triangleCount.Get());
    RunIndexDataDispatchCall(ctx, *shader);
}

// Writes one word per cell into a temporary lease and copies the result to the caller's buffer. It
// replaces the grid size and resets the triangle scale of this object, so a mesh held here should
// not be edited or drawn afterwards without a new generation.
void MarchingCubes::GenerateSurfaceNetMasks(RenderContext& ctx, float potentialTarget,
                                            D3D11::StructuredBuffer* destination, D3D11::VolumeTexture* distance)
{
    D3D11::RenderTargetCache* cache = Cache();
    BaseShader* shader = GetEffect();
    if (!cache || !shader || !distance || !destination || !CanGenerate())
        return;
    m_width = distance->m_desc.width;
    m_height = distance->m_desc.height;
    m_depth = distance->m_desc.depth;
    m_triangleCountScale = 1;
    const uint32_t cells = m_width * m_height * m_depth;
    BindGrid(*shader, potentialTarget, distance, nullptr);
    D3D11::StructuredBufferLease masks = cache->LeaseStructuredBuffer(AtLeastOne(cells), kWordBytes, false, false);
    if (!masks || !SelectTechnique(*shader, "GenerateSurfaceNetMasks"))
        return;
    SetUint(*shader, "VERTEXINDEXCAPACITY", cells);
    SetWritableView(*shader, "RWSURFACENETMASKBUFFER", masks.Get());
    // Same division as in DispatchOverCells, but the dispatch goes to the immediate context, where
    // the copy below also runs, so the two stay in order.
    const uint32_t gx = m_width / kCellGroupEdge, gy = m_height / kCellGroupEdge, gz = m_depth / kCellGroupEdge;
    if (gx > 0 && gy > 0 && gz > 0)
        DispatchOnImmediateContext(*shader, gx, gy, gz);
    else
        masks->ClearUAVUint(0);
    UnbindResources(*shader);
    SetReadableVolume(*shader, "POTENTIALTEXTURE", nullptr);
    // CopyResource needs resources of the same size, so the element counts must match; the caller
    // has to allocate width * height * depth words. On a mismatch the destination keeps its
    // contents.
    if (destination->m_buffer && masks->m_buffer && destination->m_elementCount == masks->m_elementCount &&
        D3D11::GpuContext())
        D3D11::GpuContext()->CopyResource(destination->m_buffer.Get(), masks->m_buffer.Get());
    (void)ctx;
}

} // namespace Halvenmark::Fwd
