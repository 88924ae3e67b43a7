/*
 * Turns an object's triangle buffers into a distance field volume on the GPU, with colour and UV
 * volumes on request. Generate drives the passes: triangles are drawn into a coarse integer
 * volume, a pyramid of smaller volumes spreads them to the voxels they missed, a further pass
 * writes float distances, and a signed field is then swept twice. The passes share one effect
 * whose parameters stay set between them, so the source buffers are bound once at the start, while
 * each pass binds and unbinds its own volumes. Volumes are leased from the render target cache,
 * and a failed pass answers with an empty lease or false. The caller's output changes only after
 * every required step has succeeded.
 */
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSDFMeshShader;
extern const size_t kSDFMeshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// With depth 1 the grid's only slice would sit on the box's z = -1 face. The added translation
// takes z = -1 to -1 + 1 = 0, the middle of the box; other depths keep their matrix unchanged.
Core::Matrix MiddleSliceTransform(const Core::Matrix& volumeToWorld, uint32_t depth)
{
    if (depth != 1)
        return volumeToWorld;
    // Row vectors: the shift from z = -1 to z = 0 happens in the volume's
    // own space, before the box's transform.
    Core::Matrix shift;
    Core::MatrixTranslation(shift, 0.0f, 0.0f, 1.0f);
    return shift * volumeToWorld;
}

namespace objectfield_detail {

using Format = Platform::Gpu::Format;

constexpr const char* kReportFile = "ObjectDistanceFieldGenerator";
// Threads per group side of the volume passes, and of the sweeps' columns.
constexpr uint32_t kVolumeGroupSide = 4;
// Both sides must match the thread group sizes the effect declares, since the dispatch counts are
// divided by them. A value too large here would leave voxels at the far edges without a thread.
constexpr uint32_t kColumnGroupSide = 8;
// Bytes of one element of the two normal layouts.
constexpr uint32_t kFloatNormalSize = 16;
constexpr uint32_t kPackedNormalSize = 4;
// The description's slot of a deform-context role.
constexpr int32_t SlotOfRole(int32_t role)
{
    // Roles count from 1, so role 1 is the first role slot itself and role 3 lies two slots after
    // it.
    return ObjectGeometryDesc::kFirstRoleSlot + role - 1;
}
constexpr int32_t kCornerNormalSlot = SlotOfRole(3);
constexpr int32_t kVertexNormalSlot = SlotOfRole(4);
constexpr int32_t kCornerUvSlot = SlotOfRole(5);
constexpr int32_t kVertexUvSlot = SlotOfRole(10);

// BuildPyramid looks for all of these before it runs a pass. If one is absent it returns an empty
// lease, and Generate goes on with the coarse volume.
constexpr const char* kPyramidTechniques[] = {"DownsampleDistanceField", "UpsampleDistanceField",
                                              "ExpandDistanceField", "GrowDistanceField"};

uint32_t Groups(uint32_t items, uint32_t side)
{
    // Rounds up so that a partly filled last group still runs: 65 voxels at side 4 give (65 + 3) /
    // 4 = 17 groups, which cover 68, where plain division would leave out the last voxel.
    return (items + side - 1) / side;
}

void BindWritable(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    SetWritableVolume(shader, semantic, volume);
}

// The most samples up to `wanted` the device renders this format with.
uint32_t SupportedSamples(uint32_t wanted)
{
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    // Halving tries 8, 4 and 2 for a wanted count of 8. A format without support can report
    // success with zero quality levels, so both are checked; without a device the answer is 1.
    for (uint32_t samples = wanted; samples > 1; samples /= 2)
    {
        uint32_t levels = 0;
        if (device && device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, samples, &levels) ==
                          Platform::Gpu::kOk &&
            levels > 0)
            return samples;
    }
    return 1;
}

// One viewport for each axis a triangle may be projected along: x onto
// depth x height, y onto width x depth, z onto width x height.
void SetAxisViewports(uint32_t width, uint32_t height, uint32_t depth)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    const float w = float(width), h = float(height), d = float(depth);
    // A volume of 64 x 32 x 16 gets viewports of 16 x 32, 64 x 16 and 64 x 32. Their order is the
    // index by which a triangle's projection axis is chosen, so it must agree with the effect and
    // with the scissors below.
    const Platform::Gpu::Viewport viewports[3] = {
        {0.0f, 0.0f, d, h, 0.0f, 0.0f}, {0.0f, 0.0f, w, d, 0.0f, 0.0f}, {0.0f, 0.0f, w, h, 0.0f, 0.0f}};
    context->RSSetViewports(3, viewports);
    // Each viewport is scissored to itself, not to the first one only.
    const Platform::Gpu::ScissorRect scissors[3] = {{0, 0, int32_t(depth), int32_t(height)},
                                                    {0, 0, int32_t(width), int32_t(depth)},
                                                    {0, 0, int32_t(width), int32_t(height)}};
    context->RSSetScissorRects(3, scissors);
}

} // namespace objectfield_detail

using namespace objectfield_detail;

// The buffers of the geometry the passes read, with the counts they hold.
struct ObjectDistanceFieldGenerator::Source
{
    // Plain pointers that hold no reference: a Source is good only while the geometry's buffers
    // live, and Generate keeps one on its stack for a single call.
    D3D11::StructuredBuffer* positions = nullptr;
    D3D11::StructuredBuffer* indices = nullptr;
    D3D11::StructuredBuffer* normals = nullptr;
    // Picks both the parameter the normals are bound to and the technique that WriteDistances
    // runs, so the two cannot disagree.
    bool packedNormals = false;
    D3D11::StructuredBuffer* uvs = nullptr;
    // True when the coordinates are looked up by position in the index buffer, false when by the
    // vertex number found there.
    bool perIndexUvs = false;
    D3D11::Texture* colourTexture = nullptr;
    uint32_t triangles = 0;
    uint32_t vertices = 0;
};

void ObjectDistanceField::Release()
{
    // Only the volumes are let go; the matrix keeps its last value.
    m_distance.Reset();
    m_colour.Reset();
    m_uv.Reset();
}

// The effect may come back empty. Generate and ValidateSigns test for that, and the helpers
// between them dereference it without a test of their own.
ObjectDistanceFieldGenerator::ObjectDistanceFieldGenerator()
    : m_effect(RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kSDFMeshShader,
                                                    EmbeddedEffectBlob::kSDFMeshShaderSize)),
      m_drawGeometry(Core::MakeRefAdopted(new BaseGeometry))
{
}

ObjectDistanceFieldGenerator::~ObjectDistanceFieldGenerator()
{
    // The context still holds the layout of the last triangle draw; the
    // effect that made it may go with this generator.
    if (m_effect)
        BaseGeometry::UnbindAll();
    m_drawGeometry.Reset();
    m_effect.Reset();
}

// Builds the matrix that takes the cube -1..1 onto a cube around the bounds. Bounds from (0, 0, 0)
// to (4, 2, 0) give the centre (2, 1, 0) and a largest half extent of 2, which sizes all three
// axes before scale and padding.
Core::Matrix ObjectDistanceFieldGenerator::CubeAround(const float boundsMin[3], const float boundsMax[3])
{
    float largest = 0.0f;
    float centre[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        centre[axis] = (boundsMin[axis] + boundsMax[axis]) * 0.5f;
        largest = std::max(largest, (boundsMax[axis] - boundsMin[axis]) * 0.5f);
    }
    // A cube even for a flat object: its thin axis gets the largest extent.
    const float half = largest * kExtentScale + kExtentPadding;
    Core::Matrix scale;
    scale.SetScaling(half, half, half);
    Core::Matrix move;
    move.SetTranslation(centre[0], centre[1], centre[2]);
    // Row vectors again: scaling comes first, so the centre is not scaled with it.
    return scale * move;
}

bool ObjectDistanceFieldGenerator::ResolveSource(const ObjectGeometryDesc& geometry, Source& source) const
{
    // Positions and indices are required. Normals, coordinates and the colour texture are
    // optional, and their absence only leaves the pointers null, which BindSource passes on as
    // flags and a zero weight.
    source.positions = geometry.m_buffers[ObjectGeometryDesc::kPositionSlot];
    source.indices = geometry.m_buffers[ObjectGeometryDesc::kIndexSlot];
    if (!source.positions || !source.indices)
        return false;
    // The stated counts are bounded by the buffers they describe.
    source.triangles = std::min(geometry.m_triangleCount, source.indices->m_elementCount / 3);
    // A stated vertex count of zero is read as "not given" and the whole position buffer is used.
    source.vertices = geometry.m_vertexCount > 0 ? std::min(geometry.m_vertexCount, source.positions->m_elementCount)
                                                 : source.positions->m_elementCount;
    if (source.triangles == 0 || source.vertices == 0)
        return false;

    // Normals are read per vertex, in either layout; a buffer that cannot
    // hold one per vertex is not one.
    for (int32_t slot : {kVertexNormalSlot, kCornerNormalSlot})
    {
        // The vertex slot is tried before the corner slot and the first buffer that fits ends the
        // search. One that is too short or of another element size is passed over, not treated as
        // an error.
        D3D11::StructuredBuffer* normals = geometry.m_buffers[slot];
        if (!normals || normals->m_elementCount < source.vertices)
            continue;
        if (normals->m_elementSize != kFloatNormalSize && normals->m_elementSize != kPackedNormalSize)
            continue;
        source.normals = normals;
        source.packedNormals = normals->m_elementSize == kPackedNormalSize;
        break;
    }

    // Per-index coordinates win when the source has them: the corner set
    // when it covers every index and is not the per-vertex set.
    D3D11::StructuredBuffer* corner = geometry.m_buffers[kCornerUvSlot];
    D3D11::StructuredBuffer* vertex = geometry.m_buffers[kVertexUvSlot];
    const uint32_t indexCount = source.triangles * 3;
    // A lone corner set as long as the vertex list is read per vertex. With 12 triangles and 36
    // coordinates, a mesh of 24 vertices reads them per index, while one of 36 vertices reads them
    // per vertex.
    if (corner && corner != vertex && corner->m_elementCount >= indexCount &&
        (vertex || corner->m_elementCount != source.vertices))
    {
        source.uvs = corner;
        source.perIndexUvs = true;
    }
    else if (D3D11::StructuredBuffer* perVertex = vertex ? vertex : corner;
             perVertex && perVertex->m_elementCount >= source.vertices)
    {
        source.uvs = perVertex;
    }
    source.colourTexture = geometry.m_materialTexture;
    return true;
}

void ObjectDistanceFieldGenerator::BindSource(const Source& source, const Core::Matrix& worldToSdf)
{
    BaseShader& shader = *m_effect;
    shader.SetMatrixParam("WORLDTOSDFTRANSFORM", worldToSdf);
    SetReadable(shader, "VERTEXPOSITIONBUFFER", source.positions);
    // One of the two normal parameters always gets null, so a buffer of the other layout from an
    // earlier call does not stay bound.
    SetReadable(shader, "VERTEXNORMALBUFFER", source.packedNormals ? nullptr : source.normals);
    SetReadable(shader, "PACKEDVERTEXNORMALBUFFER", source.packedNormals ? source.normals : nullptr);
    SetInt(shader, "HASVERTEXNORMALS", source.normals ? 1 : 0);
    SetReadable(shader, "INDEXBUFFER", source.indices);
    SetReadable(shader, "UVBUFFER", source.uvs);
    SetInt(shader, "HASUVS", source.uvs ? 1 : 0);
    SetInt(shader, "PERINDEXUVS", source.perIndexUvs ? 1 : 0);
    SetTexture(shader, "MESHCOLOURTEXTURE", source.colourTexture);
    SetFloat(shader, "MESHCOLOURTEXTUREWEIGHT", source.colourTexture ? 1.0f : 0.0f);
    SetUint(shader, "VERTEXCOUNT", source.vertices);
    SetUint(shader, "TRIANGLECOUNT", source.triangles);
}

void ObjectDistanceFieldGenerator::BindLevel(uint32_t width, uint32_t height, uint32_t depth)
{
    // Must be called again whenever the output size changes, as the effect keeps the last level's
    // values. No dimension may be zero because of the divisions; Generate refuses such sizes.
    BaseShader& shader = *m_effect;
    SetInt(shader, "SDFWIDTH", int32_t(width));
    SetInt(shader, "SDFHEIGHT", int32_t(height));
    SetInt(shader, "SDFDEPTH", int32_t(depth));
    shader.SetParam("INVSDFSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth)));
    shader.SetParam("SDFSIZE", Core::Vector3(float(width), float(height), float(depth)));
}

bool ObjectDistanceFieldGenerator::DrawTriangles(RenderContext& ctx, const Source& source, uint32_t width,
                                                 uint32_t height, uint32_t depth)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !SelectTechnique(*m_effect, "RenderTriangles"))
        return false;
    // The target only gives the triangles pixels to run on; what they find
    // goes into the coarse volume.
    const uint32_t side = std::max({width, height, depth});
    // With several samples a pixel, a triangle that misses the pixel's centre can still cover a
    // sample and so run the pixel stage there, which helps small and thin triangles reach the
    // volume.
    m_lastRasterSamples = SupportedSamples(kRasterSamples);
    D3D11::RenderTargetLease raster =
        cache->LeaseRenderTarget(side, side, Format::R8G8B8A8_Unorm, m_lastRasterSamples);
    if (!raster)
        return false;
    D3D11::RenderTarget* const targets[1] = {raster.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // A failed push leaves nothing to pop. After a successful one there is no return before the
    // Pop below, so the target stack stays balanced even when the draw fails.
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    raster->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Set after the push, so that a viewport set along with the target cannot replace these three.
    // The square target's side is the largest dimension, so each of them fits inside it.
    SetAxisViewports(width, height, depth);
    // One primitive a triangle; the geometry stage fetches its corners.
    m_drawGeometry->m_primitiveCount = source.triangles;
    m_drawGeometry->m_vertexCount = source.triangles * 3;
    const bool drawn = m_drawGeometry->Draw(ctx, m_effect.Get());
    (void)stack.Pop();
    return drawn;
}

D3D11::VolumeTextureLease ObjectDistanceFieldGenerator::RasteriseTriangles(RenderContext& ctx, const Source& source,
                                                                           uint32_t width, uint32_t height,
                                                                           uint32_t depth)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return {};
    D3D11::VolumeTextureLease coarse =
        cache->LeaseVolumeTexture(width, height, depth, Format::R32_Uint, Format::R32_Uint, 1, true);
    if (!coarse)
        return {};
    // The largest value the format holds; a voxel that the draw does not write keeps it.
    coarse->ClearUAVUint(0xFFFFFFFFu);
    BindLevel(width, height, depth);
    BindWritable(*m_effect, "RWDISTANCEVOLUMETEXTURE", coarse);
    const bool drawn = DrawTriangles(ctx, source, width, height, depth);
    // Unbound before the result is looked at, so the failure path is covered too. The next pass
    // reads this volume, and D3D11 does not let a resource be bound for reading while it is still
    // bound for writing.
    BindWritable(*m_effect, "RWDISTANCEVOLUMETEXTURE", nullptr);
    if (!drawn)
        return {};
    return coarse;
}

D3D11::VolumeTextureLease ObjectDistanceFieldGenerator::RunLevelPass(RenderContext& ctx, const char* technique,
                                                                     D3D11::VolumeTexture* input,
                                                                     D3D11::VolumeTexture* previous,
                                                                     const Size3& size)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !SelectTechnique(*m_effect, technique))
        return {};
    D3D11::VolumeTextureLease output =
        cache->LeaseVolumeTexture(size[0], size[1], size[2], Format::R32_Uint, Format::R32_Uint, 1, true);
    if (!output)
        return {};
    // The size is that of the output. The inputs may be larger, as when downsampling, or smaller,
    // as the previous level is when upsampling.
    BindLevel(size[0], size[1], size[2]);
    SetReadableVolume(*m_effect, "DISTANCEVOLUMETEXTURE", input);
    SetReadableVolume(*m_effect, "PREVDISTANCEVOLUMETEXTURE", previous);
    BindWritable(*m_effect, "RWDISTANCEVOLUMETEXTURE", output);
    m_effect->Dispatch(ctx, Groups(size[0], kVolumeGroupSide), Groups(size[1], kVolumeGroupSide),
                       Groups(size[2], kVolumeGroupSide));
    // The output becomes an input of a following pass, so its write binding has to go first. The
    // inputs are cleared as well, since their leases may be returned and the volumes reused.
    BindWritable(*m_effect, "RWDISTANCEVOLUMETEXTURE", nullptr);
    SetReadableVolume(*m_effect, "DISTANCEVOLUMETEXTURE", nullptr);
    SetReadableVolume(*m_effect, "PREVDISTANCEVOLUMETEXTURE", nullptr);
    return output;
}

D3D11::VolumeTextureLease ObjectDistanceFieldGenerator::BuildPyramid(RenderContext& ctx,
                                                                     D3D11::VolumeTexture* coarse,
                                                                     const Size3& size)
{
    for (const char* technique : kPyramidTechniques)
        if (!m_effect->GetTechniqueByName(technique))
            return {};
    // Down: each level carries the nearest triangle of every 2 x 2 x 2 block
    // and then of every 3 x 3 x 3 neighbourhood. Level 0 is the coarse
    // volume itself.
    std::vector<D3D11::VolumeTextureLease> levels;
    // Has one entry more than levels: sizes[0] is the full size, and levels[i] has the size
    // sizes[i + 1].
    std::vector<Size3> sizes = {size};
    Size3 current = size;
    // The smallest axis ends the descent: 64 x 64 x 16 becomes 32 x 32 x 8 and then 16 x 16 x 4,
    // so depth reaches the floor first. A volume already at the floor on one axis gets no levels.
    while (current[0] > kPyramidFloor && current[1] > kPyramidFloor && current[2] > kPyramidFloor)
    {
        current = {current[0] / 2, current[1] / 2, current[2] / 2};
        D3D11::VolumeTexture* finer = levels.empty() ? coarse : levels.back().Get();
        D3D11::VolumeTextureLease half = RunLevelPass(ctx, "DownsampleDistanceField", finer, nullptr, current);
        D3D11::VolumeTextureLease grown = half ? RunLevelPass(ctx, "GrowDistanceField", half, nullptr, current)
                                               : D3D11::VolumeTextureLease();
        // Catches a failure of either pass, because grown is left empty when the downsample gave
        // nothing.
        if (!grown)
            return {};
        levels.push_back(std::move(grown));
        sizes.push_back(current);
        m_lastLevels.push_back(current);
    }
    if (levels.empty())
        return {};
    // Up: each finer level takes the coarser answer where it is nearer. The
    // stored sizes are used, since halving an odd size loses a voxel.
    D3D11::VolumeTextureLease result = std::move(levels.back());
    // With three levels, result starts as levels[2]; the loop merges it into levels[1] at
    // sizes[2], then into levels[0] at sizes[1]. The coarse volume is not in the list, so the last
    // step to full size stands after the loop.
    for (size_t level = levels.size() - 1; level-- > 0;)
    {
        result = RunLevelPass(ctx, "UpsampleDistanceField", levels[level], result, sizes[level + 1]);
        if (!result)
            return {};
    }
    return RunLevelPass(ctx, "UpsampleDistanceField", coarse, result, sizes[0]);
}

bool ObjectDistanceFieldGenerator::WriteDistances(RenderContext& ctx, const Source& source,
                                                  D3D11::VolumeTexture* nearest, const Size3& size,
                                                  bool signedField, bool colours, bool uvs,
                                                  ObjectDistanceField& out)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // A source without normals takes the float technique too, with HASVERTEXNORMALS set to 0 by
    // BindSource.
    const char* technique =
        source.packedNormals ? "GenerateDistanceFieldPackedNormals" : "GenerateDistanceFieldFloatNormals";
    if (!cache || !SelectTechnique(*m_effect, technique))
        return false;
    const auto lease = [&](Format format) {
        return cache->LeaseVolumeTexture(size[0], size[1], size[2], format, format, 1, true);
    };
    D3D11::VolumeTextureLease sdf = lease(Format::R32_Float);
    D3D11::VolumeTextureLease uv = uvs ? lease(Format::R16G16_Float) : D3D11::VolumeTextureLease();
    D3D11::VolumeTextureLease colour = colours ? lease(Format::R8G8B8A8_Unorm) : D3D11::VolumeTextureLease();
    // Only volumes that were asked for can fail the pass; one not wanted stays empty, is bound as
    // null and has its write flag at 0.
    if (!sdf || (uvs && !uv) || (colours && !colour))
        return false;
    BaseShader& shader = *m_effect;
    BindLevel(size[0], size[1], size[2]);
    BindWritable(shader, "RWSDFTEXTURE", sdf);
    BindWritable(shader, "RWSDFUVTEXTURE", uv);
    BindWritable(shader, "RWSDFCOLOURTEXTURE", colour);
    SetInt(shader, "WRITEUVVOLUME", uv ? 1 : 0);
    SetInt(shader, "WRITECOLOURVOLUME", colour ? 1 : 0);
    SetReadableVolume(shader, "DISTANCEVOLUMETEXTURE", nearest);
    SetInt(shader, "USESIGNEDDISTANCES", signedField ? 1 : 0);
    shader.Dispatch(ctx, Groups(size[0], kVolumeGroupSide), Groups(size[1], kVolumeGroupSide),
                    Groups(size[2], kVolumeGroupSide));
    SetReadableVolume(shader, "DISTANCEVOLUMETEXTURE", nullptr);
    BindWritable(shader, "RWSDFTEXTURE", nullptr);
    BindWritable(shader, "RWSDFUVTEXTURE", nullptr);
    BindWritable(shader, "RWSDFCOLOURTEXTURE", nullptr);
    // The leases are handed over after the dispatch, so no earlier return leaves a half-filled
    // result in out.
    out.m_distance = std::move(sdf);
    out.m_uv = std::move(uv);
    out.m_colour = std::move(colour);
    return true;
}

bool ObjectDistanceFieldGenerator::ValidateSigns(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                                 uint32_t width, uint32_t height, uint32_t depth)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_effect || !cache || !field)
        return false;
    // The order matters: the second sweep reads what the first one wrote. Each sweep writes to a
    // fresh volume, since it cannot read and write the same one.
    for (const char* technique : {"ValidateDistanceField", "ValidateDistanceFieldReverse"})
    {
        if (!SelectTechnique(*m_effect, technique))
            return false;
        D3D11::VolumeTextureLease swept =
            cache->LeaseVolumeTexture(width, height, depth, Format::R32_Float, Format::R32_Float, 1, true);
        if (!swept)
            return false;
        BindLevel(width, height, depth);
        SetReadableVolume(*m_effect, "SDFTEXTURE", field);
        BindWritable(*m_effect, "RWSDFTEXTURE", swept);
        // One group deep, because each thread handles a whole column along z. A 64 x 64 x 64 field
        // takes 8 x 8 x 1 groups, which is 4096 threads for 4096 columns.
        m_effect->Dispatch(ctx, Groups(width, kColumnGroupSide), Groups(height, kColumnGroupSide), 1);
        BindWritable(*m_effect, "RWSDFTEXTURE", nullptr);
        SetReadableVolume(*m_effect, "SDFTEXTURE", nullptr);
        // The move returns the volume just read to the cache. If the second sweep cannot run, the
        // field is left with the first sweep's result and the call returns false.
        field = std::move(swept);
        ++m_lastSweeps;
    }
    return true;
}

void ObjectDistanceFieldGenerator::UnbindAll()
{
    // Clears what BindSource bound, so that the effect does not hold on to the geometry's buffers
    // after Generate. The volumes are unbound by the passes that use them.
    BaseShader& shader = *m_effect;
    for (const char* semantic : {"VERTEXPOSITIONBUFFER", "VERTEXNORMALBUFFER", "PACKEDVERTEXNORMALBUFFER",
                                 "INDEXBUFFER", "UVBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetTexture(shader, "MESHCOLOURTEXTURE", nullptr);
}

bool ObjectDistanceFieldGenerator::Generate(ObjectDistanceField& out, const ObjectGeometryDesc& geometry,
                                            RenderContext& ctx, uint32_t width, uint32_t height, uint32_t depth,
                                            bool signedField, const Core::Matrix* volumeToWorld, bool colours,
                                            bool uvs)
{
    // Reset before the checks, so a refused call does not show the figures of the one before.
    m_lastLevels.clear();
    m_lastSweeps = 0;
    m_lastRasterSamples = 0;
    Source source;
    if (!m_effect || !RenderCache(ctx) || width == 0 || height == 0 || depth == 0 ||
        !ResolveSource(geometry, source))
        return false;
    // Bounds whose minimum lies beyond their maximum count as empty, and no cube could be placed
    // around them.
    if (geometry.m_bounds.min.x > geometry.m_bounds.max.x)
        return false;
    // The stated count decides: a mesh that says it has more triangles than
    // the volumes can number is refused even if its buffers hold fewer.
    if (geometry.m_triangleCount > kMaxTriangles)
    {
        Core::LogMessage(Core::Warning, kReportFile, __LINE__, "").Stream()
            << "Error: a mesh of " << geometry.m_triangleCount
            << " triangles is more than a distance field can number (" << kMaxTriangles << ")";
        return false;
    }
    ComputeProfileLabel label("GenerateObjectDistanceField", this);

    // Step 1: the volume's cube and the map of object positions into it.
    const float low[3] = {geometry.m_bounds.min.x, geometry.m_bounds.min.y, geometry.m_bounds.min.z};
    const float high[3] = {geometry.m_bounds.max.x, geometry.m_bounds.max.y, geometry.m_bounds.max.z};
    // A matrix from the caller is used as it is and must be invertible. Otherwise the cube is
    // built in object space and then carried along by the object's world matrix.
    const Core::Matrix toWorld = volumeToWorld ? *volumeToWorld : CubeAround(low, high) * geometry.m_worldMatrix;
    Core::Matrix worldToVolume;
    worldToVolume.Invert(toWorld, false);
    // Takes object positions to world and then into the volume. When the cube C was built here,
    // the world matrix W cancels out: W * inverse(C * W) = inverse(C).
    BindSource(source, geometry.m_worldMatrix * worldToVolume);

    // Steps 2 to 6.
    const Size3 size = {width, height, depth};
    D3D11::VolumeTextureLease coarse = RasteriseTriangles(ctx, source, width, height, depth);
    // Without the pyramid the coarse volume is the full-size result.
    D3D11::VolumeTextureLease spread = coarse ? BuildPyramid(ctx, coarse, size) : D3D11::VolumeTextureLease();
    // An empty spread is not an error, whether the volume was too small for a pyramid or a level
    // failed. Only a missing coarse volume stops the work.
    D3D11::VolumeTexture* nearest = spread ? spread.Get() : coarse.Get();
    ObjectDistanceField made;
    bool done = nearest && WriteDistances(ctx, source, nearest, size, signedField, colours, uvs, made);
    // Waits until WriteDistances is done, because nearest may point to this very volume. An empty
    // lease is stored as well when the triangles could not be drawn.
    if (m_keepCoarse)
        m_coarseVolume = std::move(coarse);
    // Signs are checked for signed fields only, and a failed sweep fails the whole call.
    if (done && signedField)
        done = ValidateSigns(ctx, made.m_distance, width, height, depth);
    // Placed before the test of done, so the source buffers are released on failure as well.
    UnbindAll();
    if (!done)
        return false;

    // Step 7.
    out.m_distance = std::move(made.m_distance);
    out.m_colour = std::move(made.m_colour);
    out.m_uv = std::move(made.m_uv);
    // The forward matrix, from the volume's cube -1..1 to world space, not the inverse the passes
    // worked with.
    out.m_matrix = toWorld;
    // Reached on success only; a refused or failed call leaves the context's deform state as it
    // found it.
    ctx.m_objectDeformContext.Reset();
    return true;
}

} // namespace Halvenmark::Fwd
