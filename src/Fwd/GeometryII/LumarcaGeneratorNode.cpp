/*
 * Turns a text of line depths into flat upright strips, one per depth, and submits them as a
 * single material draw. Submitting places the node, then refreshes the geometry, which parses the
 * text, computes a CPU mesh and uploads it to structured buffers. A record of the settings last
 * built from decides whether the existing geometry still stands. The draw, the bounding box and
 * the release code share that geometry and its buffers, so these are created and dropped as one
 * set. Blend state is left to a callback that runs when the element is drawn.
 */
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Base/LogMessage.h"
#include "Core/System/StringTokenizer.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

namespace {

// Elements take the blend states of this table, as the element draws do.
constexpr int32_t kLumarcaBlendTable = 1;
constexpr uint32_t kLumarcaCornersPerLine = 4;
constexpr uint32_t kLumarcaIndicesPerLine = 6;
// Every corner faces the viewer: the stored normal (0.5, 0.5, 1) unpacked
// as n x 2 - 1.
constexpr float kLumarcaNormal[4] = {0.0f, 0.0f, 1.0f, 0.0f};

bool SameValue(float a, float b)
{
    // NaN is never the same, so a NaN value always rebuilds.
    return a == b;
}

// Type ids are products of primes, and the qualified call below bypasses the override to get the
// base factor alone. Equality therefore demands the base times this one prime: with a base id of 2
// and prime 1871 a node must report 3742, and a class that multiplies in a further prime is
// refused.
bool IsExactly(Scenegraph::BaseNode& node, uint32_t prime)
{
    return node.GetNodeTypeId() == node.Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

// Gives null for a count of 0 or a failed Create, so callers must test the result. The size is the
// bytes of one element.
Core::Ref<D3D11::StructuredBuffer> MakeLumarcaBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (count == 0 || !buffer->Create(count, size, false, false, data))
        return nullptr;
    return buffer;
}

} // namespace

LumarcaGeneratorNode::LumarcaGeneratorNode()
{
    m_materialInput.AddAllowedNodeType(HalvenmarkResource::MaterialNode::m_nodeTypeId);
    m_materialInput.AddAllowedNodeType(kMultiMaterialPrime);
}

LumarcaGeneratorNode::~LumarcaGeneratorNode()
{
    ReleaseGeometry();
}

int32_t LumarcaGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
    // The material input takes the first slot and the inherited inputs follow it, in whatever
    // capacity is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t LumarcaGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    // The room left is held at 0 once the count reaches the capacity, so the material block is not
    // handed a negative one.
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

// ---------------------------------------------------------------- Build

void LumarcaGeneratorNode::ParseLineDepths(const std::string& text, Core::Array<float>& out)
{
    // The array is reused between builds, so old depths must go first. A token that is not a
    // number still yields a line, because atof turns it into depth 0.
    out.Clear();
    Core::StringTokenizer tokens(text, kLineDepthDelimiters);
    std::string token;
    // One past the most a text may make is enough to refuse it.
    while (out.GetCount() <= int32_t(kMaxLineCount) && tokens.NextToken(token))
        if (!token.empty())
            out.Add(static_cast<float>(std::atof(token.c_str())));
}

// Expects the depths to hold count values and the deepest projection to differ from the Y size,
// which UpdateGeometry checks beforehand; the difference is a divisor here. No lines gives an
// empty mesh.
LumarcaLineMesh LumarcaGeneratorNode::BuildLineMesh(float structureSizeX, float structureSizeY, float lineThickness,
                                                    float deepestProjection, uint32_t count, const float* depths)
{
    LumarcaLineMesh mesh;
    if (count == 0 || !depths)
        return mesh;
    const float sx = structureSizeX;
    const float t = lineThickness;
    const float n = static_cast<float>(count);
    const float divisor = deepestProjection - structureSizeY;
    // Thickness is shared out over the line count and is not scaled by depth: a thickness of 0.2
    // with 4 lines gives a half width of 0.1 for each strip.
    const float halfWidth = 2.0f * t / n;
    mesh.m_positions.reserve(size_t(count) * kLumarcaCornersPerLine * 3);
    mesh.m_uvs.reserve(size_t(count) * kLumarcaCornersPerLine * 2);
    mesh.m_indices.reserve(size_t(count) * kLumarcaIndicesPerLine);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float v = depths[i];
        // Scale factor of a row at this depth, 1 at depth 0 and 0 at the projection point, where
        // the strips meet at half the X size. With an X size of 4, 4 lines and a divisor of 4,
        // depth 4 gives a factor of 2, so the first line moves from x = 0.5 to 2 - 1.5 x 2 = -1.
        const float k = (v + divisor) / divisor;
        const float x = sx / 2.0f + ((float(i) + 0.5f) * sx / n - sx / 2.0f) * k;
        const float top = sx * k;
        const float u0 = float(i) / n + t / (2.0f * n);
        const float u1 = u0 + t / n;
        const float corners[4][4] = {{x - halfWidth, 0.0f, u0, 0.0f},
                                     {x + halfWidth, 0.0f, u1, 0.0f},
                                     {x - halfWidth, top, u0, 1.0f},
                                     {x + halfWidth, top, u1, 1.0f}};
        for (const auto& c : corners)
        {
            // All four corners share the line's depth as z, which keeps the strip flat and lets
            // one constant normal serve every vertex.
            mesh.m_positions.insert(mesh.m_positions.end(), {c[0], c[1], v});
            mesh.m_uvs.insert(mesh.m_uvs.end(), {c[2], c[3]});
        }
        const uint32_t b = kLumarcaCornersPerLine * i;
        mesh.m_indices.insert(mesh.m_indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
    }
    // Minima fill slots 0 to 2 and maxima 3 to 5. Starting from the opposite extremes lets the
    // first corner set both.
    for (int axis = 0; axis < 3; ++axis)
    {
        mesh.m_bounds[axis] = std::numeric_limits<float>::max();
        mesh.m_bounds[axis + 3] = std::numeric_limits<float>::lowest();
    }
    for (size_t p = 0; p < mesh.m_positions.size(); p += 3)
        for (int axis = 0; axis < 3; ++axis)
        {
            mesh.m_bounds[axis] = std::min(mesh.m_bounds[axis], mesh.m_positions[p + axis]);
            mesh.m_bounds[axis + 3] = std::max(mesh.m_bounds[axis + 3], mesh.m_positions[p + axis]);
        }
    return mesh;
}

Core::Ref<BaseGeometry> LumarcaGeneratorNode::BuildLineGeometry(const LumarcaLineMesh& mesh)
{
    if (mesh.m_indices.empty())
        return nullptr;
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    // Counts indices, not distinct corners: 3 lines have 12 corners but give 18 here, and 6
    // triangles.
    geometry->m_vertexCount = static_cast<uint32_t>(mesh.m_indices.size());
    geometry->m_primitiveCount = static_cast<uint32_t>(mesh.m_indices.size() / 3);
    std::copy(mesh.m_bounds, mesh.m_bounds + 6, geometry->m_bounds);
    return geometry;
}

// The comparison is exact, with no tolerance, so even the smallest change of a setting counts as a
// difference.
bool LumarcaGeneratorNode::MatchesBuildRecord() const
{
    return SameValue(m_structureSizeX, m_built.m_structureSizeX) &&
           SameValue(m_structureSizeY, m_built.m_structureSizeY) &&
           SameValue(m_lineThickness, m_built.m_lineThickness) &&
           SameValue(m_deepestProjection, m_built.m_deepestProjection) && m_lineDepthsText == m_built.m_text;
}

// Geometry and buffers go together, because SubmitRenderJobs tests the geometry alone before
// binding the buffers.
void LumarcaGeneratorNode::ReleaseGeometry()
{
    m_geometry = nullptr;
    m_positionBuffer = nullptr;
    m_vertexNormalBuffer = nullptr;
    m_vertexUvBuffer = nullptr;
    m_polygonIndexBuffer = nullptr;
}

bool LumarcaGeneratorNode::UploadMesh(const LumarcaLineMesh& mesh)
{
    // Positions are widened from three floats to four, with w = 1, to fill the 16-byte elements;
    // texture coordinates are already packed as 8-byte pairs.
    const auto vertices = static_cast<uint32_t>(mesh.m_positions.size() / 3);
    std::vector<float> positions(size_t(vertices) * 4);
    std::vector<float> normals(size_t(vertices) * 4);
    for (uint32_t i = 0; i < vertices; ++i)
    {
        std::copy_n(&mesh.m_positions[size_t(i) * 3], 3, &positions[size_t(i) * 4]);
        positions[size_t(i) * 4 + 3] = 1.0f;
        std::copy_n(kLumarcaNormal, 4, &normals[size_t(i) * 4]);
    }
    m_positionBuffer = MakeLumarcaBuffer(vertices, 16, positions.data());
    m_vertexNormalBuffer = MakeLumarcaBuffer(vertices, 16, normals.data());
    m_vertexUvBuffer = MakeLumarcaBuffer(vertices, 8, mesh.m_uvs.data());
    m_polygonIndexBuffer =
        MakeLumarcaBuffer(static_cast<uint32_t>(mesh.m_indices.size()), 4, mesh.m_indices.data());
    m_geometry = BuildLineGeometry(mesh);
    if (m_positionBuffer && m_vertexNormalBuffer && m_vertexUvBuffer && m_polygonIndexBuffer && m_geometry)
        return true;
    // One failed buffer discards the rest, so a geometry that exists implies that all four buffers
    // do.
    ReleaseGeometry();
    return false;
}

void LumarcaGeneratorNode::UpdateGeometry()
{
    if (!MatchesBuildRecord())
        ReleaseGeometry();
    if (m_geometry || m_lineDepthsText.empty())
        return;
    // Values that made no lines (a text of separators only, or the
    // projection point on the row) are not parsed again, nor warned about
    // again, until one of them changes.
    if (MatchesBuildRecord() && m_buildCount > 0)
        return;
    ParseLineDepths(m_lineDepthsText, m_lineDepths);
    const auto count = static_cast<uint32_t>(m_lineDepths.GetCount());
    // The parser stops one past the limit, so this test sees an overlong text without the whole of
    // it being parsed.
    if (count > kMaxLineCount)
        HM_WARNING() << "Lumarca Geometry: more than " << kMaxLineCount << " line depths; no lines are drawn";
    else if (count > 0 && m_deepestProjection == m_structureSizeY)
        // The projection point on the row itself would scale every line
        // by an infinite factor.
        HM_WARNING() << "Lumarca Geometry: \"Deepest Projection\" equals \"Structure Size Y\"; no lines are drawn";
    else if (count > 0)
    {
        const LumarcaLineMesh mesh = BuildLineMesh(m_structureSizeX, m_structureSizeY, m_lineThickness,
                                                   m_deepestProjection, count, m_lineDepths.GetData());
        (void)UploadMesh(mesh);
    }
    // Recorded after refused and failed builds as well as good ones. The build count tells a real
    // record from the initial one, which the settings might happen to match.
    m_built = {m_structureSizeX, m_structureSizeY, m_lineThickness, m_deepestProjection, m_lineDepthsText};
    ++m_buildCount;
}

// ---------------------------------------------------------------- Draw

HalvenmarkResource::MaterialParameters& LumarcaGeneratorNode::ResolveMaterial(RenderContext& ctx)
{
    HalvenmarkResource::MaterialParameters* block = nullptr;
    // The first enabled node that yields a block wins. A selector that returns none lets the
    // search go on to the next input, and the node's own block is the fallback.
    for (int32_t i = 0; i < m_materialInput.GetNumNodes() && !block; ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_materialInput.GetNode(i));
        if (!node || !node->m_enabled)
            continue;
        if (IsExactly(*node, HalvenmarkResource::MaterialNode::m_nodeTypeId))
        {
            if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(node))
                block = &material->m_parameters;
        }
        else if (IsExactly(*node, kMultiMaterialPrime))
        {
            if (auto* select = dynamic_cast<MultiMaterialSelectNode*>(node))
            {
                select->ApplyToRenderContext(ctx);
                block = select->GetActiveMaterial(&ctx);
            }
        }
    }
    if (!block)
        block = &m_material;
    Fwd::ResolveMaterialTextures(this, *block);
    // Fills the context's surface, from which SubmitRenderJobs then takes the transparency, shadow
    // and lighting flags, so it has to run before the element is set up.
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    return *block;
}

void LumarcaGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    // The choice reads the node's own block; a material on the input does not change it.
    Shader* shader = m_material.m_shader ? m_material.m_shader : &m_materialShader.Get();
    m_lastShader = shader;
    PlaceNodeInContext(ctx, *this);
    UpdateGeometry();
    // Without a manager the geometry has still been brought up to date; just the draw is skipped.
    if (!m_geometry || !manager)
        return;

    ctx.m_objectRenderState.Reset();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Nothing deforms these strips, so both vertex slots take the same buffer.
    deform.m_undeformedVertices = m_positionBuffer.Get();
    deform.m_deformedVertices = m_positionBuffer.Get();
    deform.m_vertexNormals = m_vertexNormalBuffer.Get();
    deform.m_vertexUvs = m_vertexUvBuffer.Get();
    deform.m_indices = m_polygonIndexBuffer.Get();
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
    (void)ResolveMaterial(ctx);

    // An invisible node still adds its element and advances the object index, with the draw flag
    // at 0. The flag is shared context state and is put back at the end for the nodes that follow.
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    deform.m_tessellate = 0;
    if (EffectRenderElement* element = manager->AddMaterialRenderElement(ctx, m_geometry.Get(), shader))
    {
        element->m_node = this;
        element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
        element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
        element->m_lit = ctx.m_surface.m_lit != 0;
        element->m_callback = &LumarcaGeneratorNode::DrawCallback;
        // A plain pointer to this node, which must therefore stay alive until the element has been
        // drawn.
        element->m_callbackData = this;
    }
    // Clears the buffer pointers set above so that the next object does not inherit them; this has
    // to wait until the element is added.
    deform.Reset();
    ctx.m_objectRenderState.Reset();
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
}

bool LumarcaGeneratorNode::DrawCallback(void* data, EffectRenderElement* /*element*/, RenderContext& ctx,
                                        RenderManager* renderManager, int32_t /*passKind*/, BaseShader* shader)
{
    auto* node = static_cast<LumarcaGeneratorNode*>(data);
    RenderManager* manager = renderManager ? renderManager : ctx.m_renderManager;
    if (shader && manager)
        if (D3D11::ShaderParam* blend = shader->GetParamByName("CurrentBlendState"))
            blend->Set(manager->GetBlendState(kLumarcaBlendTable,
                                              std::clamp(node->m_material.m_blendMode, 0, kLastBlendMode)));
    return true;
}

void LumarcaGeneratorNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Cleared before the geometry test, so the box disappears along with the lines.
    m_boundingBoxRenderer.ClearDraws();
    if (m_geometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_geometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
