#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::Fwd {

class GeometryExporterNode;

// The exporter's per-frame job: it runs after the frame's other pre-render
// jobs and writes the linked geometry.
class GeometryExporterRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 100000;

    explicit GeometryExporterRenderJob(GeometryExporterNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not owned: the node owns the job.
    GeometryExporterNode* m_node = nullptr;
};

// Writes the triangles a linked node produces on the GPU into a Wavefront
// OBJ text file while an export runs: positions, texture coordinates when
// the geometry has them, and triangles. One file for the first frame of an
// export, or one numbered file a frame (mesh.obj gives mesh0.obj, mesh1.obj
// and so on). The GPU buffers are copied into CPU-readable copies kept from
// frame to frame; every count read back is bounded by those copies, and a
// file appears under its name only once written whole.
class GeometryExporterNode : public Scenegraph::BaseNode
{
public:
    static constexpr const char* kObjectName = "Kinect Mesh";

    // The mesh WriteObj writes: four floats a position (the fourth is not
    // written), two a texture coordinate, three indices a triangle (-1 for
    // a missing corner).
    struct ObjMesh
    {
        const float* m_positions = nullptr;
        const float* m_uvs = nullptr;
        uint32_t m_uvCount = 0;
        const int32_t* m_indices = nullptr;
        uint32_t m_vertexCount = 0;
        uint32_t m_triangleCount = 0;
        // Texture coordinates a triangle corner (3 a triangle), else a
        // vertex.
        bool m_perCorner = false;
    };

    GeometryExporterNode();
    ~GeometryExporterNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    void ExportGeometry(RenderContext& ctx);
    // True when a file was written.
    bool WriteObjFile(RenderContext& ctx, const std::string& path);
    // The OBJ text with CR LF line ends, a final empty line and a zero
    // byte. Corners naming a vertex past the count are left out and
    // reported once; answers whether the text was written whole.
    static bool WriteObj(Core::Stream& stream, const char* objectName, const ObjMesh& mesh);
    // The path of an export frame: with the sequence flag the frame number
    // goes between the name and the extension.
    static std::string FramePath(const std::string& path, bool sequence, int32_t frame);

    uint8_t m_exportEnabled = 0;
    uint8_t m_exportSequence = 0;
    std::string m_filename;
    int32_t m_frameCount = 0;
    Core::Ref<GeometryExporterRenderJob> m_renderJob;
    Core::Ref<D3D11::StructuredBuffer> m_positionCopy;
    Core::Ref<D3D11::StructuredBuffer> m_uvCopy;
    Core::Ref<D3D11::StructuredBuffer> m_indexCopy;
    Core::Ref<D3D11::StructuredBuffer> m_countCopy;
    ObjectNodeInput m_geometry{"Geometry", 1};
};

} // namespace Halvenmark::Fwd
