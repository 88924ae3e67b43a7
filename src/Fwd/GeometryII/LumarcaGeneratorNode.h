#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Resource/MaterialNode.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The quads of a string-curtain display as the CPU builds them: four
// corners a line, two triangles a line.
struct LumarcaLineMesh
{
    std::vector<float> m_positions; // x, y, z per vertex
    std::vector<float> m_uvs;       // u, v per vertex
    std::vector<uint32_t> m_indices;
    float m_bounds[6] = {};         // minimum x, y, z, then maximum
};

// The Lumarca line geometry node: a row of vertical lines, one per number of
// its "Line Depths" text, each a flat quad at its depth, spread out from the
// centre and heightened with its distance from a projection point in front
// of the row. The quads are rebuilt only when the text or a structure value
// changes, and drawn with a material like any mesh. It answers a type prime
// of its own, so inputs that take Shape 3D nodes never take it for one.
class LumarcaGeneratorNode : public Scenegraph::Node
{
public:
    // Answered by no other class (2389, once taken here, is the Probe
    // Lighting node's).
    static constexpr uint32_t m_nodeTypeId = 2417;
    static constexpr uint32_t kMultiMaterialPrime = 1871;
    static constexpr int32_t kMaterialConnectionLimit = 1000;
    // "Visible" below this keeps the element from drawing.
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr int32_t kLastBlendMode = 11;
    // The most lines one text may make: four corners each must fit one
    // GPU buffer with room to spare.
    static constexpr uint32_t kMaxLineCount = 1u << 20;
    // What separates the numbers of the text.
    static constexpr const char* kLineDepthDelimiters = "\n\r ,";

    LumarcaGeneratorNode();
    ~LumarcaGeneratorNode() override;
    LumarcaGeneratorNode(const LumarcaGeneratorNode&) = delete;
    LumarcaGeneratorNode& operator=(const LumarcaGeneratorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    // The depths of a text: every run between separators, converted as the
    // C library's atof does (the longest numeric prefix, 0 without one).
    // It stops one past kMaxLineCount, which no geometry is built for.
    static void ParseLineDepths(const std::string& text, Core::Array<float>& out);
    // The quads of `count` depths: line i at depth v, scaled by
    // k = (v + D) / D with D = deepest projection - structure size y, centred
    // on sx / 2 + ((i + 0.5) sx / n - sx / 2) k, sx k high and 4 t / n wide.
    static LumarcaLineMesh BuildLineMesh(float structureSizeX, float structureSizeY, float lineThickness,
                                         float deepestProjection, uint32_t count, const float* depths);
    // The drawable geometry of a line mesh: its corners are read from the
    // bound buffers by number, so it is a corner count and bounds.
    static Core::Ref<BaseGeometry> BuildLineGeometry(const LumarcaLineMesh& mesh);

    // Rebuilds when the text or a structure value differs from the build
    // record; a no-op otherwise.
    void UpdateGeometry();
    bool HasGeometry() const { return m_geometry.Get() != nullptr; }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    uint32_t GetBuildCount() const { return m_buildCount; }
    Shader* GetLastShader() const { return m_lastShader; }
    // The handle on the main material shader the node draws with when its
    // material names none.
    Shader& GetMaterialShader() const { return m_materialShader.Get(); }
    const Core::Array<float>& GetLineDepths() const { return m_lineDepths; }
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }

    Scenegraph::NodeInput m_materialInput{"Material", kMaterialConnectionLimit};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    float m_structureSizeX = 5.0f;
    float m_structureSizeY = 5.0f;
    float m_lineThickness = 0.1f;
    float m_deepestProjection = 30.0f;
    std::string m_lineDepthsText;
    HalvenmarkResource::MaterialParameters m_material{false};

    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexNormalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexUvBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_polygonIndexBuffer;

private:
    struct BuildRecord
    {
        float m_structureSizeX = 0.0f;
        float m_structureSizeY = 0.0f;
        float m_lineThickness = 0.0f;
        float m_deepestProjection = 0.0f;
        std::string m_text;
    };

    bool MatchesBuildRecord() const;
    void ReleaseGeometry();
    bool UploadMesh(const LumarcaLineMesh& mesh);
    HalvenmarkResource::MaterialParameters& ResolveMaterial(RenderContext& ctx);
    static bool DrawCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    Core::Array<float> m_lineDepths;
    BuildRecord m_built;
    uint32_t m_buildCount = 0;
    Core::Ref<BaseGeometry> m_geometry;
    DefaultShaderInstance m_materialShader;
    Shader* m_lastShader = nullptr;
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
