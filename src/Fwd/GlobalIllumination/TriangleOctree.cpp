#include "Fwd/GlobalIllumination/TriangleOctree.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kTriangleOctreeBuildShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr uint32_t kCellThreads = 4;
constexpr uint32_t kCounterWords = 4;
// Below this the box's volume is taken as none.
constexpr float kMinBoxDeterminant = 1e-12f;

BaseShader* g_octreeBuildShader = nullptr;

template <typename Resource>
void SetResourceParam(BaseShader& shader, const char* semantic, Resource* resource)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(resource);
}

void SetWritableView(BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view, 0u);
}

Core::Ref<D3D11::Texture> MakeCellTexture()
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    constexpr uint32_t size = TriangleOctree::kGridSize;
    if (!texture->Create(size * size, size, 1, Format::R32_Uint, false, nullptr, 0, Format::R32_Uint, true,
                         Format::R32_Uint))
        return nullptr;
    return texture;
}

// The grid space of a box: the cube -1..1 under `box` mapped to 0..1.
Core::Matrix GridFromCube()
{
    Core::Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 0.5f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.5f;
    return m;
}

Core::Matrix CubeFromGrid()
{
    Core::Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = -1.0f;
    return m;
}

bool IsFinite(const Core::Matrix& m)
{
    return std::all_of(m.Data(), m.Data() + 16, [](float v) { return std::isfinite(v); });
}

} // namespace

TriangleOctree::TriangleOctree() : m_sceneGeometry(Core::MakeRefAdopted(new BaseGeometry()))
{
    if (D3D11::g_renderDevice)
        m_sharedShader = TakeSharedComputeEffect(g_octreeBuildShader, kShaderName,
                                                 EmbeddedEffectText::kTriangleOctreeBuildShaderSource, nullptr);
}

TriangleOctree::~TriangleOctree()
{
    ReleaseBuffers();
    DropSharedComputeEffect(m_sharedShader, g_octreeBuildShader);
}

BaseShader* TriangleOctree::GetSharedShader()
{
    return g_octreeBuildShader;
}

void TriangleOctree::ReleaseBuffers()
{
    m_triangleBuffer = nullptr;
    m_brickIndexTexture = nullptr;
    m_cellTriangleOffsetTexture = nullptr;
    m_cellTriangleCountTexture = nullptr;
    m_cellTriangleIndexBuffer = nullptr;
    m_numLevels = 0;
    m_brickSize = 0;
    m_baseLevelSize = 0;
    m_numTriangles = 0;
    m_numCellEntries = 0;
    m_numFilledCells = 0;
}

bool TriangleOctree::Generate(RenderContext& ctx, const ObjectNodeInput* objects, bool fullBuild)
{
    if (!fullBuild && IsBuilt())
        return true;
    // A box without volume (or of infinite or undefined extent) maps no
    // triangle into the grid.
    const Core::Matrix& box = ctx.m_worldMatrix;
    if (!m_sharedShader || !objects || !IsFinite(box) ||
        !(std::fabs(box.GetDeterminant3x3()) > kMinBoxDeterminant))
    {
        ReleaseBuffers();
        return false;
    }

    TriangleSource sources[kMaxObjects];
    uint64_t total = 0;
    const auto resolved = static_cast<uint32_t>(objects->ResolveTriangleSources(ctx, sources, kMaxObjects, total));
    // Triangle numbers share a word with the object index (20 bits each
    // object) and the buffer's size travels as a 32-bit count.
    const auto triangles = static_cast<uint32_t>(std::min<uint64_t>(total, 0x7FFFF000u / kTriangleBytes));
    if (triangles == 0)
    {
        ReleaseBuffers();
        return false;
    }

    Core::Matrix inverseBox;
    inverseBox.Invert(box, false);
    m_worldToGrid = inverseBox * GridFromCube();
    m_gridToWorld = CubeFromGrid() * box;
    m_numTriangles = triangles;
    ComputeProfileLabel label("GenerateTriangleOctree");
    if (!Gather(sources, resolved) || !BuildCells())
    {
        ReleaseBuffers();
        return false;
    }
    m_numLevels = kNumLevels;
    m_brickSize = kBrickSize;
    m_baseLevelSize = kGridSize;
    return true;
}

bool TriangleOctree::Gather(const TriangleSource* sources, uint32_t count)
{
    BaseShader& shader = *m_sharedShader;
    // A rebuild of as many triangles writes over the records it holds.
    if (!m_triangleBuffer || m_triangleBuffer->m_elementCount != m_numTriangles)
        m_triangleBuffer = MakeWritableBuffer(m_numTriangles, kTriangleBytes);
    if (!m_triangleBuffer || !SelectTechnique(shader, "GatherTriangles"))
        return false;
    SetWritable(shader, "RWTRIANGLEBUFFER", m_triangleBuffer.Get());
    shader.SetMatrixParam("WORLDTOGRIDTRANSFORM", m_worldToGrid);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count && offset < m_numTriangles; ++i)
    {
        const TriangleSource& source = sources[i];
        const uint32_t triangles = std::min(source.m_triangles, m_numTriangles - offset);
        if (triangles == 0)
            continue;
        D3D11::StructuredBuffer* positions = source.m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
        D3D11::StructuredBuffer* indices = source.m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        SetUint(shader, "TRIOFFSET", offset);
        SetUint(shader, "OBJECTINDEX", i);
        SetReadable(shader, "POSITIONBUFFER", positions);
        SetReadable(shader, "INDEXBUFFER", indices);
        SetUint(shader, "POSITIONCOUNT", positions->m_elementCount);
        SetUint(shader, "INDEXCOUNT", indices->m_elementCount);
        SetUint(shader, "NUMTRIANGLES", triangles);
        shader.SetMatrixParam("OBJWORLD", source.m_desc.m_worldMatrix);
        DispatchOnImmediateContext(shader, ComputeGroups(triangles), 1, 1);
        offset += triangles;
    }
    SetReadable(shader, "POSITIONBUFFER", nullptr);
    SetReadable(shader, "INDEXBUFFER", nullptr);
    SetWritable(shader, "RWTRIANGLEBUFFER", nullptr);
    return true;
}

bool TriangleOctree::BuildCells()
{
    BaseShader& shader = *m_sharedShader;
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context)
        return false;
    // The cell volumes are of one size: a rebuild writes every cell of the
    // ones it holds.
    if (!m_brickIndexTexture)
    {
        auto bricks = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        if (!bricks->Create(kGridSize, kGridSize, kGridSize, 1, Format::R32_Uint, nullptr, 0, Format::R32_Uint, true))
            return false;
        m_brickIndexTexture = bricks;
    }
    if (!m_cellTriangleOffsetTexture)
        m_cellTriangleOffsetTexture = MakeCellTexture();
    if (!m_cellTriangleCountTexture)
        m_cellTriangleCountTexture = MakeCellTexture();
    D3D11::VolumeTexture* counts =
        cache->GetVolumeTexture(kGridSize, kGridSize, kGridSize, Format::R32_Uint, Format::R32_Uint, 1, true);
    D3D11::StructuredBuffer* counter = cache->GetStructuredBuffer(kCounterWords, 4, false, false);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    bool ready = m_cellTriangleOffsetTexture && m_cellTriangleCountTexture && counts && counter &&
                 staging->CreateStaging(kCounterWords, 4);
    const uint32_t cellGroups = kGridSize / kCellThreads;
    SetUint(shader, "BASEOCTREELEVELSIZE", kGridSize);
    SetUint(shader, "NUMTRIANGLES", m_numTriangles);
    SetReadable(shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    if (ready)
    {
        counts->ClearUAVUint(0);
        SetWritableView(shader, "RWCELLCOUNTVOLUME", counts->m_unorderedAccessView.Get());
        if (SelectTechnique(shader, "CountCellTriangles"))
            DispatchOnImmediateContext(shader, ComputeGroups(m_numTriangles), 1, 1);
        SetWritableView(shader, "RWCELLCOUNTVOLUME", nullptr);

        counter->ClearUAVUint(0);
        SetResourceParam(shader, "CELLCOUNTVOLUME", counts);
        SetWritable(shader, "RWCOUNTERBUFFER", counter);
        SetWritableView(shader, "RWBRICKINDEXTEXTURE", m_brickIndexTexture->m_unorderedAccessView.Get());
        SetWritableView(shader, "RWCELLTRIANGLEOFFSETTEXTURE",
                        m_cellTriangleOffsetTexture->m_unorderedAccessView.Get());
        SetWritableView(shader, "RWCELLTRIANGLECOUNTTEXTURE", m_cellTriangleCountTexture->m_unorderedAccessView.Get());
        if (SelectTechnique(shader, "AllocateCells"))
            DispatchOnImmediateContext(shader, cellGroups, cellGroups, cellGroups);
        SetResourceParam(shader, "CELLCOUNTVOLUME", static_cast<D3D11::VolumeTexture*>(nullptr));
        SetWritable(shader, "RWCOUNTERBUFFER", nullptr);
        SetWritableView(shader, "RWBRICKINDEXTEXTURE", nullptr);
        SetWritableView(shader, "RWCELLTRIANGLEOFFSETTEXTURE", nullptr);
        SetWritableView(shader, "RWCELLTRIANGLECOUNTTEXTURE", nullptr);

        // The lists' total sizes the shared index list: one read-back a
        // build, never a frame's.
        context->CopyResource(staging->m_buffer.Get(), counter->m_buffer.Get());
        const auto* words = static_cast<const uint32_t*>(staging->LockRead(true));
        m_numCellEntries = words ? words[0] : 0;
        m_numFilledCells = words ? words[1] : 0;
        staging->Unlock();
        // The index list grows to the entries asked for and is kept while
        // they fit.
        const uint32_t needed = std::max(m_numCellEntries, 1u);
        if (!m_cellTriangleIndexBuffer || m_cellTriangleIndexBuffer->m_elementCount < needed)
            m_cellTriangleIndexBuffer = MakeWritableBuffer(needed, 4);
        ready = words && m_cellTriangleIndexBuffer;
    }
    if (ready)
    {
        counts->ClearUAVUint(0);
        SetUint(shader, "CELLINDEXCAPACITY", m_cellTriangleIndexBuffer->m_elementCount);
        SetWritableView(shader, "RWCELLCOUNTVOLUME", counts->m_unorderedAccessView.Get());
        SetResourceParam(shader, "CELLTRIANGLEOFFSETTEXTURE", m_cellTriangleOffsetTexture.Get());
        SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", m_cellTriangleIndexBuffer.Get());
        if (SelectTechnique(shader, "AssignCellTriangles"))
            DispatchOnImmediateContext(shader, ComputeGroups(m_numTriangles), 1, 1);
        SetWritableView(shader, "RWCELLCOUNTVOLUME", nullptr);
        SetResourceParam(shader, "CELLTRIANGLEOFFSETTEXTURE", static_cast<D3D11::Texture*>(nullptr));
        SetWritable(shader, "RWCELLTRIANGLEINDEXBUFFER", nullptr);
    }
    SetReadable(shader, "TRIANGLEBUFFER", nullptr);
    if (counts)
        cache->UnlockEntry(cache->m_volumeTextures, counts);
    if (counter)
        cache->UnlockEntry(cache->m_structuredBuffers, counter);
    return ready;
}

void TriangleOctree::SetShaderParameters(BaseShader* shader) const
{
    if (!shader)
        return;
    SetReadable(*shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    SetReadable(*shader, "CELLTRIANGLEINDEXBUFFER", m_cellTriangleIndexBuffer.Get());
    SetResourceParam(*shader, "BRICKINDEXTEXTURE", m_brickIndexTexture.Get());
    SetResourceParam(*shader, "CELLTRIANGLEOFFSETTEXTURE", m_cellTriangleOffsetTexture.Get());
    SetResourceParam(*shader, "CELLTRIANGLECOUNTTEXTURE", m_cellTriangleCountTexture.Get());
    shader->SetMatrixParam("WORLDTOGRIDTRANSFORM", m_worldToGrid);
    shader->SetMatrixParam("GRIDTOWORLDTRANSFORM", m_gridToWorld);
    SetUint(*shader, "NUMOCTREELEVELS", m_numLevels);
    SetUint(*shader, "BRICKSIZE", m_brickSize);
    SetUint(*shader, "BASEOCTREELEVELSIZE", m_baseLevelSize);
    if (D3D11::ShaderParam* p = shader->GetParamBySemantic("VOXELRESOLUTION"))
        p->Set(m_baseLevelSize, m_baseLevelSize, m_baseLevelSize);
}

void TriangleOctree::ClearShaderParameters(BaseShader* shader)
{
    if (!shader)
        return;
    SetReadable(*shader, "TRIANGLEBUFFER", nullptr);
    SetReadable(*shader, "CELLTRIANGLEINDEXBUFFER", nullptr);
    SetResourceParam(*shader, "BRICKINDEXTEXTURE", static_cast<D3D11::VolumeTexture*>(nullptr));
    SetResourceParam(*shader, "CELLTRIANGLEOFFSETTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    SetResourceParam(*shader, "CELLTRIANGLECOUNTTEXTURE", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
