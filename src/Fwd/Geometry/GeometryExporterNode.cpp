/*
 * Carries a linked node's mesh from GPU buffers to OBJ text. A pre-render job queued while
 * exporting is enabled calls back into the node, which decides whether this frame gets a file,
 * resolves the linked geometry, copies its buffers to staging copies, maps those and formats them
 * as text. The frame counter ties the frames together: it selects the first frame and numbers the
 * files of a sequence. The mapped memory has to outlive the formatting, since the mesh description
 * holds bare pointers into it.
 */
#include "Fwd/Geometry/GeometryExporterNode.h"

#include <algorithm>
#include <cstdio>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/Stream.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kUvSize = 8;
constexpr uint32_t kIndexSize = 4;
constexpr uint32_t kCountElements = 4;
// The deform-context roles of the two texture-coordinate buffers: the first
// per-corner set and the per-vertex set.
constexpr int32_t kCornerUvRole = 5;
constexpr int32_t kVertexUvRole = 10;

// Roles count from 1 here, so role 5 lands at kFirstRoleSlot + 4. Positions, role 0, are read
// through kPositionSlot instead.
int32_t SlotOfRole(int32_t role)
{
    return ObjectGeometryDesc::kFirstRoleSlot + role - 1;
}

// The copy holds the source's element count; made again when it differs.
bool EnsureCopy(Core::Ref<D3D11::StructuredBuffer>& copy, const D3D11::StructuredBuffer& source, uint32_t size)
{
    // Comparing the count is enough, because each copy is requested with the same element size
    // every time.
    if (copy && copy->m_elementCount == source.m_elementCount)
        return true;
    copy = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (copy->CreateStaging(source.m_elementCount, size))
        return true;
    // A buffer that could not be created is not kept, so the next export frame tries again.
    copy = nullptr;
    return false;
}

// Maps a copy for reading for as long as the scope lasts.
class MappedCopy
{
public:
    explicit MappedCopy(D3D11::StructuredBuffer* buffer) : m_buffer(buffer)
    {
        m_data = buffer ? buffer->LockRead(true) : nullptr;
    }
    ~MappedCopy()
    {
        if (m_data)
            m_buffer->Unlock();
    }
    // A second owner of the same mapping would unlock the buffer twice.
    MappedCopy(const MappedCopy&) = delete;
    MappedCopy& operator=(const MappedCopy&) = delete;
    const void* Data() const { return m_data; }

private:
    D3D11::StructuredBuffer* m_buffer = nullptr;
    void* m_data = nullptr;
};

} // namespace

void GeometryExporterRenderJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    if (m_node)
        m_node->ExportGeometry(ctx);
}

GeometryExporterNode::GeometryExporterNode()
    : m_renderJob(Core::MakeRefAdopted(new GeometryExporterRenderJob(this)))
{
}

GeometryExporterNode::~GeometryExporterNode()
{
    // The job is reference counted and may outlive the node in a render manager's list; with the
    // pointer cleared, a late Execute does nothing.
    m_renderJob->m_node = nullptr;
}

void GeometryExporterNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!rm || !m_exportEnabled || !m_enabled || !Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        return;
    static_cast<RenderManager*>(rm)->AddPreRenderJob(m_renderJob.Get());
}

int32_t GeometryExporterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_geometry);
    if (count < capacity)
        count += Scenegraph::BaseNode::GetInputs(out ? out + count : nullptr, capacity - count);
    return count;
}

// Puts the bare number after the name, without padding: frame 12 of mesh.obj gives mesh12.obj,
// which a plain text sort places before mesh2.obj. The 16 characters hold any 32-bit number, whose
// longest form takes 11 and a terminator.
std::string GeometryExporterNode::FramePath(const std::string& path, bool sequence, int32_t frame)
{
    if (!sequence)
        return path;
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    char number[16];
    std::snprintf(number, sizeof(number), "%d", frame);
    return Core::MakePath(drive, directory, name + number, extension);
}

void GeometryExporterNode::ExportGeometry(RenderContext& ctx)
{
    if (m_exportSequence || m_frameCount == 0)
        WriteObjFile(ctx, FramePath(m_filename, m_exportSequence != 0, m_frameCount));
    // Counts the frame whether or not its file was written: a failed single export is not retried
    // on the next frame, and a failed sequence frame leaves a gap in the numbers.
    ++m_frameCount;
}

bool GeometryExporterNode::WriteObjFile(RenderContext& ctx, const std::string& path)
{
    ObjectGeometryDesc desc;
    bool resolved = false;
    // The first linked node that resolves supplies the whole mesh; later ones are not merged into
    // it.
    for (int32_t i = 0; i < m_geometry.GetNumNodes() && !resolved; ++i)
        resolved = m_geometry.ResolveGeometry(desc, ctx, true, i);
    D3D11::StructuredBuffer* positions = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    D3D11::StructuredBuffer* indices = desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!resolved || !positions || !indices || !context)
        return false;
    D3D11::StructuredBuffer* cornerUvs = desc.m_buffers[SlotOfRole(kCornerUvRole)];
    D3D11::StructuredBuffer* vertexUvs = desc.m_buffers[SlotOfRole(kVertexUvRole)];
    const bool perCorner = cornerUvs != nullptr;
    // Corner coordinates win over vertex coordinates. If the chosen set is rejected below, the
    // other is not tried and the file has no coordinates.
    D3D11::StructuredBuffer* uvs = perCorner ? cornerUvs : vertexUvs;

    if (!m_countCopy)
    {
        m_countCopy = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_countCopy->CreateStaging(kCountElements, 4))
            m_countCopy = nullptr;
    }
    // Buffers of another element size are not what the file format reads.
    if (positions->m_elementSize != ObjectDeformContext::kPositionSize || indices->m_elementSize != kIndexSize ||
        !EnsureCopy(m_positionCopy, *positions, ObjectDeformContext::kPositionSize) ||
        !EnsureCopy(m_indexCopy, *indices, kIndexSize))
        return false;
    // Unusable texture coordinates cost only themselves, while unusable positions or indices end
    // the export.
    if (uvs && (uvs->m_elementSize != kUvSize || uvs->m_elementCount == 0 || !EnsureCopy(m_uvCopy, *uvs, kUvSize)))
        uvs = nullptr;
    // The copies must be issued before the mapping below, which reads the staging side. EnsureCopy
    // has already matched the element counts that a whole-resource copy relies on.
    context->CopyResource(m_positionCopy->m_buffer.Get(), positions->m_buffer.Get());
    context->CopyResource(m_indexCopy->m_buffer.Get(), indices->m_buffer.Get());
    if (uvs)
        context->CopyResource(m_uvCopy->m_buffer.Get(), uvs->m_buffer.Get());

    // These scopes last to the end of the function, so the pointers stored in the mesh stay valid
    // through WriteObj.
    const MappedCopy mappedPositions(m_positionCopy.Get());
    const MappedCopy mappedIndices(m_indexCopy.Get());
    const MappedCopy mappedUvs(uvs ? m_uvCopy.Get() : nullptr);
    if (!mappedPositions.Data() || !mappedIndices.Data())
        return false;

    // The counts the source states may exceed what the copies hold (a count
    // read back from the GPU): the copies bound them.
    ObjMesh mesh;
    mesh.m_positions = static_cast<const float*>(mappedPositions.Data());
    mesh.m_indices = static_cast<const int32_t*>(mappedIndices.Data());
    mesh.m_vertexCount = std::min(desc.m_vertexCount, m_positionCopy->m_elementCount);
    // Division rounds down: an index copy of 10 elements allows 3 triangles, and the odd index is
    // ignored.
    mesh.m_triangleCount = std::min(desc.m_triangleCount, m_indexCopy->m_elementCount / 3);
    mesh.m_perCorner = perCorner;
    if (mappedUvs.Data())
    {
        mesh.m_uvs = static_cast<const float*>(mappedUvs.Data());
        // 100 triangles want 300 corner coordinates or one per vertex; a shorter copy lowers the
        // count, and WriteObj then leaves out the references past it.
        mesh.m_uvCount = std::min(perCorner ? 3 * mesh.m_triangleCount : mesh.m_vertexCount, m_uvCopy->m_elementCount);
    }

    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    // Commit is reached only after a complete write, so a short one never puts a file under the
    // name.
    return WriteObj(file, kObjectName, mesh) && file.Commit();
}

// Formats the whole mesh in memory and writes it in one call, which lets the size check at the end
// cover everything. OBJ numbers vertices and coordinates from 1, hence the + 1 on each index.
bool GeometryExporterNode::WriteObj(Core::Stream& stream, const char* objectName, const ObjMesh& mesh)
{
    std::string text = "####\n#\n#    OBJ File Generated by Halvenmark Tovrick\n#\n####\n";
    char line[256];
    std::snprintf(line, sizeof(line), "o %s\ng %s\n", objectName, "layer");
    text += line;
    for (uint32_t v = 0; v < mesh.m_vertexCount; ++v)
    {
        const float* p = mesh.m_positions + size_t(v) * 4;
        // Positions are four floats apart and the fourth is skipped. Even the largest float needs
        // under 50 characters with %f, so three fit the line buffer.
        std::snprintf(line, sizeof(line), "v %f %f %f\n", p[0], p[1], p[2]);
        text += line;
    }
    for (uint32_t t = 0; mesh.m_uvs && t < mesh.m_uvCount; ++t)
    {
        std::snprintf(line, sizeof(line), "vt %f %f\n", mesh.m_uvs[size_t(t) * 2], mesh.m_uvs[size_t(t) * 2 + 1]);
        text += line;
    }
    uint32_t dropped = 0;
    for (uint32_t t = 0; t < mesh.m_triangleCount; ++t)
    {
        text += "f";
        for (uint32_t j = 0; j < 3; ++j)
        {
            const int32_t i = mesh.m_indices[size_t(t) * 3 + j];
            // A missing corner is expected input and is not counted among the dropped ones.
            if (i == -1)
                continue;
            if (i < 0 || uint32_t(i) >= mesh.m_vertexCount)
            {
                ++dropped;
                continue;
            }
            // Corner 1 of triangle 2 uses coordinate 3 * 2 + 1 = 7; with vertex index 4 it is
            // written as 5/8. With vertex coordinates the same corner gives 5/5.
            const uint32_t uv = mesh.m_perCorner ? 3 * t + j : uint32_t(i);
            if (mesh.m_uvs && uv < mesh.m_uvCount)
                std::snprintf(line, sizeof(line), " %d/%u", i + 1, uv + 1);
            else
                std::snprintf(line, sizeof(line), " %d", i + 1);
            text += line;
        }
        text += "\n";
    }
    text += "\n";
    if (dropped > 0)
        HM_WARNING() << "Geometry exporter: " << dropped << " triangle corners name vertices past the "
                     << mesh.m_vertexCount << " exported and were left out.";
    // Each line feed grows by a carriage return and a zero byte ends the text: a text of 8
    // characters with one line feed takes 8 + 1 + 1 = 10 bytes. Measuring from the starting
    // position keeps earlier stream content out of the comparison.
    const uint64_t expected = uint64_t(text.size()) + std::count(text.begin(), text.end(), '\n') + 1;
    const uint64_t before = stream.GetPosition();
    stream.WriteString(text, true);
    return stream.GetPosition() - before == expected;
}

} // namespace Halvenmark::Fwd
