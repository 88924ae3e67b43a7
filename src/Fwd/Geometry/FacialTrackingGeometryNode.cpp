/*
 * Draws a tracked face as a flat mesh and outline whose landmarks move while the topology stays
 * fixed. SubmitRenderJobs queues the render job; when run, the job copies the landmarks of the
 * linked tracker and passes them to UpdateLandmarks, which builds the buffers once and rewrites
 * the positions. Until that has succeeded there is no geometry, and submitting adds nothing but
 * the job. After that, polygons and lines are added from buffers that RenderMask, RunDeformerPass
 * and the published m_geometry also use. When the face is lost, the last landmarks stay.
 */
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "Core/File/AtomicFile.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/GeneratedGeometryDeformers.h"
#include "Fwd/Geometry/GeneratorEffect.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFaceGeometryShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kN = FacialTrackingGeometryNode::kLandmarkCount;

Core::Ref<D3D11::StructuredBuffer> MakeBuffer(uint32_t count, uint32_t size, bool dynamic, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!buffer->Create(count, size, dynamic, false, data))
        return nullptr;
    return buffer;
}

template <size_t N>
Core::Ref<D3D11::IndexBuffer> MakeIndices(const std::array<uint32_t, N>& indices)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer());
    if (!buffer->Create(uint32_t(N * sizeof(uint32_t)), false, indices.data()))
        return nullptr;
    return buffer;
}

// Sets an index buffer but no vertex buffer: the vertex data lives in the node's structured
// buffers. `primitives` counts lines or triangles, as the topology has it, not indices.
Core::Ref<BaseGeometry> MakeGeometry(D3D11::IndexBuffer* indices, uint32_t primitives, uint32_t topology)
{
    auto geometry = Core::MakeRefAdopted(new BaseGeometry());
    geometry->SetIndexBuffer(indices, false);
    geometry->m_vertexCount = kN;
    geometry->m_primitiveCount = primitives;
    geometry->m_topology = topology;
    // Fixed, not measured from the landmarks; the thin z range gives some depth to a face whose
    // points lie at z = 0.
    const float bounds[6] = {-1.0f, -1.0f, -0.01f, 1.0f, 1.0f, 0.01f};
    for (int i = 0; i < 6; ++i)
        geometry->m_bounds[i] = bounds[i];
    return geometry;
}

} // namespace

// Three landmark indices per triangle, the first joining 0, 17 and 36. kTriangleCount fixes the
// array's length: entries beyond it do not compile, while missing ones would be filled with 0 and
// collapse to landmark 0. CreateBuffers uploads the list twice, as a structured buffer for
// m_geometry and as an index buffer for drawing.
const std::array<uint32_t, 3 * FacialTrackingGeometryNode::kTriangleCount>& FacialTrackingGeometryNode::Triangles()
{
    static const std::array<uint32_t, 3 * kTriangleCount> triangles = {
        0,  17, 36, 17, 18, 36, 18, 37, 36, 18, 19, 37, 37, 19, 38, 19, 20, 38, 38, 21, 39, 20, 21, 38, 26, 16, 45,
        25, 26, 45, 24, 25, 44, 44, 25, 45, 23, 24, 43, 43, 24, 44, 22, 23, 43, 22, 43, 42, 0,  36, 1,  45, 16, 15,
        21, 27, 39, 27, 22, 42, 21, 22, 27, 36, 41, 1,  46, 45, 15, 27, 42, 28, 39, 27, 28, 40, 39, 28, 42, 47, 28,
        40, 28, 29, 28, 47, 29, 46, 15, 14, 1,  41, 2,  40, 29, 31, 29, 30, 31, 29, 47, 35, 30, 29, 35, 2,  41, 31,
        41, 40, 31, 47, 46, 35, 46, 14, 35, 2,  31, 3,  35, 14, 13, 32, 33, 50, 50, 33, 51, 33, 52, 51, 33, 34, 52,
        34, 35, 52, 52, 35, 53, 31, 32, 50, 31, 50, 49, 35, 13, 54, 53, 35, 54, 3,  31, 48, 31, 49, 48, 54, 13, 12,
        54, 12, 11, 55, 54, 11, 3,  48, 4,  4,  48, 5,  48, 59, 5,  5,  59, 6,  59, 58, 6,  56, 55, 10, 55, 11, 10,
        6,  58, 7,  56, 10, 9,  57, 56, 9,  57, 9,  8,  7,  58, 8,  58, 57, 8,  36, 37, 41, 41, 37, 40, 37, 38, 40,
        38, 39, 40, 42, 43, 47, 47, 44, 46, 43, 44, 47, 44, 45, 46, 31, 30, 32, 30, 35, 34, 30, 34, 33, 32, 30, 33,
        60, 61, 67, 63, 64, 65, 62, 63, 65, 62, 65, 66, 67, 62, 66, 61, 62, 67, 48, 49, 60, 60, 49, 61, 49, 50, 61,
        50, 51, 61, 61, 51, 62, 51, 63, 62, 51, 52, 63, 52, 53, 63, 53, 64, 63, 53, 54, 64, 64, 54, 55, 65, 64, 55,
        65, 55, 56, 66, 56, 57, 66, 65, 56, 67, 66, 58, 58, 66, 57, 59, 67, 58, 60, 67, 59, 48, 60, 59};
    return triangles;
}

// Two landmark indices per segment. A ring needs its closing pair spelled out, as 41, 36 does for
// 36 to 41; the run 17 to 21 has none and stays open. The same pairs feed the line index buffer,
// the winged edges and the OBJ text, so a change here reaches all three.
const std::array<uint32_t, 2 * FacialTrackingGeometryNode::kOutlineCount>& FacialTrackingGeometryNode::Outline()
{
    // The jaw has no segment between 6 and 7.
    static const std::array<uint32_t, 2 * kOutlineCount> outline = {
        0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
        14, 14, 15, 15, 16, 27, 28, 28, 29, 29, 30, 17, 18, 18, 19, 19, 20, 20, 21, 22, 23, 23, 24, 24, 25,
        25, 26, 30, 31, 31, 32, 32, 33, 33, 34, 34, 35, 30, 35, 36, 37, 37, 38, 38, 39, 39, 40, 40, 41, 41,
        36, 42, 43, 43, 44, 44, 45, 45, 46, 46, 47, 47, 42, 48, 49, 49, 50, 50, 51, 51, 52, 52, 53, 53, 54,
        54, 55, 55, 56, 56, 57, 57, 58, 58, 59, 59, 48, 60, 61, 61, 62, 62, 63, 63, 64, 64, 65, 65, 66, 66,
        67, 67, 60};
    return outline;
}

void FacialTrackingGeometryRenderJob::Execute(RenderContext& /*ctx*/, RenderManager* /*renderManager*/)
{
    // The node's destructor clears m_node, since a queue may still hold this reference-counted job
    // after the node has gone.
    if (!m_node || !m_node->GetFaceEffect() || m_node->m_faceTrackerSource.GetNumNodes() == 0)
        return;
    Core::BaseNode* first = m_node->m_faceTrackerSource.GetNode(0);
    if (!first || !first->IsAKindOf(FacialTrackingGeometryNode::kFaceTrackerPrime))
        return;
    auto* tracker = dynamic_cast<VideoFaceTrackerNode*>(first);
    if (!tracker || !tracker->HasFace())
        return;
    FacialTrackingGeometryNode::Landmarks landmarks;
    for (uint32_t i = 0; i < kN; ++i)
        landmarks[i] = tracker->m_currentFace.m_landmarks[i];
    (void)m_node->UpdateLandmarks(landmarks);
}

FacialTrackingGeometryNode::FacialTrackingGeometryNode()
    : m_renderJob(Core::MakeRefAdopted(new FacialTrackingGeometryRenderJob(this)))
{
    m_faceTrackerSource.AddAllowedNodeType(kFaceTrackerPrime);
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
}

FacialTrackingGeometryNode::~FacialTrackingGeometryNode()
{
    m_renderJob->m_node = nullptr;
    if (m_cleanupJob)
    {
        for (D3D11::StructuredBuffer* buffer : m_cleanupJob->m_structuredBuffers)
            ObjectDeformerCleanupJob::ReturnToCache(buffer);
        m_cleanupJob->Clear();
    }
    m_defaultShader.reset();
    m_sharedEffect.Reset();
}

int32_t FacialTrackingGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{&m_faceTrackerSource, &m_material})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t FacialTrackingGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    count += m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count + m_materialBlock.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
}

void FacialTrackingGeometryNode::ResetState()
{
    Scenegraph::Node::ResetState();
}

BaseShader* FacialTrackingGeometryNode::GetFaceEffect()
{
    return OverrideOrSharedEffect(m_faceEffect, m_sharedEffect, "FacialTrackingGeometryNode/sharedFaceEffect",
                                  kShaderName, EmbeddedEffectText::kFaceGeometryShaderSource);
}

Shader* FacialTrackingGeometryNode::GetMaterialShader()
{
    return DefaultShaderInstance::ChosenOrShared(m_materialBlock.m_shader, m_defaultShader);
}

// Does its work until it succeeds once. m_faceGeometry is set near the end and serves as the mark
// of success, so a failed attempt is repeated in full at the next landmarks.
bool FacialTrackingGeometryNode::CreateBuffers()
{
    if (m_faceGeometry)
        return true;
    // Four floats per vertex, (0, 0, 1, 0): each normal points along +z, out of the face's plane.
    std::vector<float> normals(4 * kN, 0.0f);
    for (uint32_t v = 0; v < kN; ++v)
        normals[4 * v + 2] = 1.0f;
    const std::vector<float> uvs(2 * kN, 0.0f);
    const std::vector<uint32_t> colours(kN, 0xFFFFFFFFu);
    // Four indices per edge: the two end landmarks, then two left at 0.
    std::vector<uint32_t> winged(4 * kOutlineCount, 0u);
    for (uint32_t e = 0; e < kOutlineCount; ++e)
    {
        winged[4 * e] = Outline()[2 * e];
        winged[4 * e + 1] = Outline()[2 * e + 1];
    }
    const uint32_t counts[3][4] = {{kN, 0, 0, 0}, {kOutlineCount, 0, 0, 0}, {kN, 0, 0, 0}};
    // The one stream written after creation, hence dynamic; WritePositions locks it for each new
    // set of landmarks.
    m_positions = MakeBuffer(kN, 16, true, nullptr);
    m_normals = MakeBuffer(kN, 16, false, normals.data());
    m_uvs = MakeBuffer(kN, 8, false, uvs.data());
    m_colours = MakeBuffer(kN, 4, false, colours.data());
    m_wingedEdges = MakeBuffer(kOutlineCount, 16, false, winged.data());
    for (int i = 0; i < 3; ++i)
        m_counts[i] = MakeBuffer(4, 4, false, counts[i]);
    m_triangleList = MakeBuffer(3 * kTriangleCount, 4, false, Triangles().data());
    m_lineIndices = MakeIndices(Outline());
    m_triangleIndices = MakeIndices(Triangles());
    const bool made = m_positions && m_normals && m_uvs && m_colours && m_wingedEdges && m_counts[0] &&
                      m_counts[1] && m_counts[2] && m_triangleList && m_lineIndices && m_triangleIndices;
    if (!made)
    {
        // RunDeformerPass and RenderMask test m_positions to learn whether there is anything to
        // work on, so it must not survive a partial failure. The other buffers are replaced at the
        // next attempt.
        m_positions = nullptr;
        return false;
    }
    // Both geometries appear together, and only with a full set of buffers: SubmitRenderJobs tests
    // the outline, RenderMask the face.
    m_outlineGeometry = MakeGeometry(m_lineIndices.Get(), kOutlineCount, GeometryTopology::kLineList);
    m_faceGeometry = MakeGeometry(m_triangleIndices.Get(), kTriangleCount, GeometryTopology::kTriangleList);
    PublishGeometryBuffers();
    return true;
}

void FacialTrackingGeometryNode::PublishGeometryBuffers()
{
    m_geometry = GeometryBuffers();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPositionRole] = m_positions.Get();
    // Current and previous role share one buffer, so the published mesh shows no movement between
    // frames.
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPreviousPositionRole] = m_positions.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kNormalRole] = m_normals.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kUvRole] = m_uvs.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kColourRole] = m_colours.Get();
    m_geometry.m_indexBuffer = m_triangleList.Get();
    m_geometry.m_vertexCount = kN;
    m_geometry.m_primitiveCount = 3 * kTriangleCount;
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -0.01f), Core::Vector3(1.0f, 1.0f, 0.01f));
}

// Needs m_positions, which UpdateLandmarks ensures by calling CreateBuffers first. Each landmark
// becomes (x, y, 0, 1), filling the 16-byte stride; if the lock fails, nothing is written.
void FacialTrackingGeometryNode::WritePositions()
{
    auto* out = static_cast<float*>(m_positions->Lock());
    if (!out)
        return;
    for (uint32_t i = 0; i < kN; ++i)
    {
        out[4 * i] = m_landmarks[i].x;
        out[4 * i + 1] = m_landmarks[i].y;
        out[4 * i + 2] = 0.0f;
        out[4 * i + 3] = 1.0f;
    }
    m_positions->Unlock();
}

bool FacialTrackingGeometryNode::UpdateLandmarks(const Landmarks& landmarks)
{
    if (!GetFaceEffect())
        return false;
    // Stored before the buffers are tried, so BuildOBJ has the new landmarks even when the buffers
    // cannot be made.
    m_landmarks = landmarks;
    if (!CreateBuffers())
        return false;
    WritePositions();
    return true;
}

// Draws the face triangles with the effect's mask technique, passing `texture` as the source if
// one is given. It uses the positions of the last UpdateLandmarks and returns false while there
// are none.
bool FacialTrackingGeometryNode::RenderMask(RenderContext& ctx, D3D11::Texture* texture)
{
    BaseShader* effect = GetFaceEffect();
    if (!effect || !m_positions || !m_faceGeometry)
        return false;
    D3D11::ShaderTechnique* technique = effect->GetTechniqueByName("RenderMask");
    if (!technique)
        return false;
    effect->SetTechnique(technique);
    SetReadable(*effect, "POSITIONBUFFER", m_positions.Get());
    if (D3D11::ShaderParam* param = effect->GetParamBySemantic("SOURCETEXTURE"))
        param->Set(texture);
    effect->SetFloatParam("SOURCETEXTUREBLEND", texture ? 1.0f : 0.0f);
    const bool drawn = m_faceGeometry->Draw(ctx, effect);
    // The effect may be shared with other nodes, so this node's buffer and the caller's texture
    // are taken off it again once the draw is done.
    SetReadable(*effect, "POSITIONBUFFER", nullptr);
    if (D3D11::ShaderParam* param = effect->GetParamBySemantic("SOURCETEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    return drawn;
}

// Gives the deformers the first chance to fill the context; when RunGeneratedGeometryDeformers
// returns false, the undeformed streams go in instead. Needs the buffers, so SubmitRenderJobs
// calls it after its geometry test.
void FacialTrackingGeometryNode::FillDeformContext(RenderContext& ctx, RenderManager* manager)
{
    GeneratedGeometryStreams streams;
    streams.m_positions = m_positions.Get();
    streams.m_normals = m_normals.Get();
    streams.m_uvs = m_uvs.Get();
    streams.m_colours = m_colours.Get();
    if (RunGeneratedGeometryDeformers(*this, ctx, manager, streams, m_cleanupJob))
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = m_positions.Get();
    deform.m_previousDeformedVertices = m_positions.Get();
    deform.m_undeformedVertices = m_positions.Get();
    deform.m_normals = m_normals.Get();
    deform.m_uvs[0] = m_uvs.Get();
    deform.m_colours = m_colours.Get();
    deform.m_indices = nullptr;
    deform.m_gpuDeformed = 1;
}

// Unlike FillDeformContext, this takes the manager from the context and puts in no undeformed
// streams when the deformers report false. Before the first face there are no positions and it
// does nothing.
void FacialTrackingGeometryNode::RunDeformerPass(RenderContext& ctx)
{
    if (!m_positions)
        return;
    GeneratedGeometryStreams streams;
    streams.m_positions = m_positions.Get();
    streams.m_normals = m_normals.Get();
    streams.m_uvs = m_uvs.Get();
    streams.m_colours = m_colours.Get();
    (void)RunGeneratedGeometryDeformers(*this, ctx, ctx.m_renderManager, streams, m_cleanupJob);
}

void FacialTrackingGeometryNode::AddPolygons(RenderContext& ctx, RenderManager& manager, Shader& shader)
{
    (void)AddSurfaceElement(ctx, manager, m_faceGeometry.Get(), &shader);
}

// Overwrites the surface's colour and blend mode with the line settings, so it has to follow
// AddPolygons, which still needs the material's. It asks the manager directly instead of using
// AddSurfaceElement, as transparency here does not depend on the surface.
void FacialTrackingGeometryNode::AddLines(RenderContext& ctx, RenderManager& manager, Shader& shader)
{
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    // A line colour alpha of 0.8 with the envelope at 0.5 gives 0.4.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    CopyLineSettings(lines, deform);
    deform.m_wingedEdges = m_wingedEdges.Get();
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_outlineGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    // The line technique writes colour, not the deferred frame's G-buffer:
    // the lines draw in the forward pass after the lighting.
    element->m_transparent = 1;
    element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
}

void FacialTrackingGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                  Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled || !manager)
        return;
    Shader* shader = GetMaterialShader();
    if (!shader)
        return;
    PlaceNodeInContext(ctx, *this);
    // Queued before the geometry test because it is the job that leads to CreateBuffers: with the
    // test first, a node without buffers would never queue the job that makes them.
    manager->AddPreRenderJob(m_renderJob.Get());
    if (!m_outlineGeometry)
        return;
    RenderManager* const savedManager = ctx.m_renderManager;
    ctx.m_renderManager = manager;
    // Cleared first so that a surface left by an earlier node cannot show through where
    // ResolveLinkedMaterial sets nothing.
    ctx.m_surface.Reset();
    FillDeformContext(ctx, manager);
    (void)ResolveLinkedMaterial(m_material, m_materialBlock, ctx);
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // A hidden node is not skipped: its elements are still submitted, with the draw flag at 0, and
    // the object index advances all the same.
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    if (m_showPolygons != 0)
        AddPolygons(ctx, *manager, *shader);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
        AddLines(ctx, *manager, *shader);
    // The elements have been added by now, so the deform context and surface are emptied lest the
    // next node inherit this one's streams and line colour.
    ctx.m_objectDeformContext.Reset();
    ctx.m_surface.Reset();
    ctx.m_renderManager = savedManager;
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
}

// Works from m_landmarks alone, so no device or buffer is needed. Vertices are written in landmark
// order, because the indices further down refer to their position in the text.
std::string FacialTrackingGeometryNode::BuildOBJ() const
{
    std::string text = "####\n#\n#    OBJ File Generated by Halvenmark Tovrick\n#\n####\n";
    text += "o FaceTracker\n";
    text += "g layer\n";
    char line[96];
    for (const Core::Vector2& p : m_landmarks)
    {
        std::snprintf(line, sizeof(line), "v %f %f 0\n", double(p.x), double(p.y));
        text += line;
    }
    for (uint32_t e = 0; e < kOutlineCount; ++e)
    {
        // OBJ counts vertices from 1: the pair 27, 28 is written as 28 29.
        std::snprintf(line, sizeof(line), "f %d %d\n", int(Outline()[2 * e] + 1), int(Outline()[2 * e + 1] + 1));
        text += line;
    }
    text += "\n";
    return text;
}

// Commit is reached only once the whole text has been written; an empty path, a failed begin or a
// short write returns false before it.
bool FacialTrackingGeometryNode::ExportOBJ(const std::string& path) const
{
    if (path.empty())
        return false;
    const std::string text = BuildOBJ();
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    if (file.Write(text.data(), text.size()) != text.size())
        return false;
    return file.Commit();
}

// Three minima, then three maxima. Before the first face the result is the cube from -1 to 1;
// afterwards z narrows to -0.01 and 0.01.
void FacialTrackingGeometryNode::GetGeneratedBounds(float (&bounds)[6]) const
{
    for (int i = 0; i < 3; ++i)
    {
        bounds[i] = m_outlineGeometry ? m_outlineGeometry->m_bounds[i] : -1.0f;
        bounds[i + 3] = m_outlineGeometry ? m_outlineGeometry->m_bounds[i + 3] : 1.0f;
    }
}

void FacialTrackingGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Cleared even without geometry, so that no box from an earlier call remains.
    m_boundingBoxRenderer.ClearDraws();
    if (m_outlineGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_outlineGeometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
