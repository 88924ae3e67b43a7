/*
 * Gathers the mesh elements of the linked objects, packs their lightmap rectangles into one atlas
 * and builds a grid on the GPU that lists the triangles of each cell. Gather must come before
 * Build, which reads the elements, triangle count and bounds it leaves behind. Build captures the
 * triangles in world space, counts them per cell, turns the counts into pyramids, fills the cell
 * lists and derives the directional lists, each stage using the results of earlier ones. The
 * results stay in members until the next Build or the destructor releases them.
 */
#include "Fwd/GlobalIllumination/SceneGrid.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMesh.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/SubdivisionLevel.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kObjectNodePrime = 211;
constexpr uint32_t kTransformNodePrime = 3;
constexpr int32_t kCapturePass = -15;

// The kind is tested before the cast, and a node has to pass both; null gives null.
ObjectNode* AsObjectNode(Scenegraph::BaseNode* node)
{
    return node && node->IsAKindOf(kObjectNodePrime) ? dynamic_cast<ObjectNode*>(node) : nullptr;
}

// Counts level 0 only. The sum over all elements sizes both triangle buffers in CaptureTriangles
// and sets the ranges in the object records.
uint32_t BaseTriangles(const RenderMesh& mesh)
{
    if (mesh.GetNumLevels() == 0 || !mesh.GetLevel(0))
        return 0;
    const HalvenmarkResource::SubdivisionLevel& base = *mesh.GetLevel(0);
    uint32_t triangles = 0;
    for (int32_t g = 0; g < base.GetNumGeometries(); ++g)
        if (const HalvenmarkResource::MeshGeometry* geometry = base.GetGeometry(g))
            triangles += geometry->m_triangleCount;
    return triangles;
}

} // namespace

// ---- Atlas ----------------------------------------------------------------

bool SceneGrid::AtlasNode::Insert(uint32_t w, uint32_t h, int32_t id)
{
    // Every false return leaves the tree unchanged, so the caller can go on to the next node or
    // grow the root. Positions are relative to the parent node, not to the atlas.
    if (w > m_width || h > m_height)
        return false;
    if (m_children.GetCount() > 0)
    {
        // First fit in child order. A child with an id is occupied and skipped; one that has been
        // split keeps -1 and is searched through its own children.
        for (int32_t i = 0; i < m_children.GetCount(); ++i)
            if (m_children[i].m_id == -1 && m_children[i].Insert(w, h, id))
                return true;
        return false;
    }
    if (m_id != -1)
        return false;
    auto child = [](uint32_t x, uint32_t y, uint32_t cw, uint32_t ch, int32_t childId) {
        AtlasNode node;
        node.m_x = x;
        node.m_y = y;
        node.m_width = cw;
        node.m_height = ch;
        node.m_id = childId;
        return node;
    };
    // An exact fit takes the node itself without splitting it. The other cases put the object in
    // the first child and leave the node's own id at -1, so that later searches still enter it.
    if (w == m_width && h == m_height)
        m_id = id;
    else if (w == m_width)
    {
        // The width is used up, so a single free child covers the rest of the height.
        m_children.Add(child(0, 0, w, h, id));
        m_children.Add(child(0, h, m_width, m_height - h, -1));
    }
    else if (h == m_height)
    {
        m_children.Add(child(0, 0, w, m_height, id));
        m_children.Add(child(w, 0, m_width - w, m_height, -1));
    }
    else
    {
        // A 30 x 20 rectangle in a 100 x 80 node leaves three free children: 70 x 20 at (30, 0),
        // 30 x 60 at (0, 20) and 70 x 60 at (30, 20). Together the four cover the node without
        // overlap.
        m_children.Add(child(0, 0, w, h, id));
        m_children.Add(child(w, 0, m_width - w, h, -1));
        m_children.Add(child(0, h, w, m_height - h, -1));
        m_children.Add(child(w, h, m_width - w, m_height - h, -1));
    }
    return true;
}

// Enlarges the root to the right or downwards, whichever gives the smaller total area, with ties
// going right. A 64 x 64 root that has no room for 32 x 16 compares 96 * 64 = 6144 with 64 * 80 =
// 5120 and grows down to 64 x 80; the new room is 64 x 16 at (0, 64). Existing children keep their
// positions.
void SceneGrid::AtlasNode::Grow(AtlasNode& root, uint32_t w, uint32_t h, int32_t id)
{
    // 64-bit operands keep the sums and area products below from wrapping at 32 bits.
    const uint64_t W = root.m_width, H = root.m_height;
    const uint64_t rightArea = (W + w) * std::max<uint64_t>(H, h);
    const uint64_t downArea = std::max<uint64_t>(W, w) * (H + h);
    AtlasNode room;
    if (rightArea > downArea)
    {
        root.m_width = static_cast<uint32_t>(std::max<uint64_t>(W, w));
        root.m_height = static_cast<uint32_t>(H + h);
        room.m_x = 0;
        room.m_y = static_cast<uint32_t>(H);
        room.m_width = root.m_width;
        room.m_height = h;
    }
    else
    {
        root.m_width = static_cast<uint32_t>(W + w);
        root.m_height = static_cast<uint32_t>(std::max<uint64_t>(H, h));
        room.m_x = static_cast<uint32_t>(W);
        room.m_y = 0;
        room.m_width = w;
        room.m_height = root.m_height;
    }
    root.m_children.Add(room);
    // The insertion has to reach the element in the array; splitting the local room would leave
    // the tree without the object.
    AtlasNode& added = root.m_children[root.m_children.GetCount() - 1];
    (void)added.Insert(w, h, id);
}

// ax and ay are the absolute position of the parent, and each level adds its own offset: a node at
// (30, 20) under a parent at (64, 0) lands at (94, 20).
void SceneGrid::AtlasNode::AssignOffsets(Core::Array<ObjectRecord>& records, uint32_t ax, uint32_t ay) const
{
    if (m_id != -1)
    {
        for (int32_t i = 0; i < records.GetCount(); ++i)
        {
            // Ids are object indices, so the record is found by its index and not by its place in
            // the array.
            if (records[i].m_objectIndex == static_cast<uint32_t>(m_id))
            {
                records[i].m_atlasX = ax + m_x;
                records[i].m_atlasY = ay + m_y;
                return;
            }
        }
    }
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
        m_children[i].AssignOffsets(records, ax + m_x, ay + m_y);
}

void SceneGrid::PackAtlas()
{
    // Rectangles go in as gathered, without sorting, so the order of the objects influences the
    // layout and the size of the atlas.
    AtlasNode root;
    for (int32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        const ObjectRecord& record = m_objects[i];
        // A rectangle without area takes no room and gets no place.
        if (record.m_width == 0 || record.m_height == 0)
            continue;
        const auto id = static_cast<int32_t>(record.m_objectIndex);
        if (!root.Insert(record.m_width, record.m_height, id))
            AtlasNode::Grow(root, record.m_width, record.m_height, id);
    }
    // Has to wait until every rectangle is in, and the scales below need the final atlas size,
    // which any Grow may change.
    root.AssignOffsets(m_objects, 0, 0);
    m_atlasWidth = root.m_width;
    m_atlasHeight = root.m_height;
    for (int32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        ObjectRecord& record = m_objects[i];
        // A record that was given no place still holds kUnplaced and gets zero offset and scale.
        // The size tests keep the divisions from meeting a zero.
        const bool placed = record.m_atlasX != kUnplaced && m_atlasWidth > 0 && m_atlasHeight > 0;
        const float w = float(m_atlasWidth), h = float(m_atlasHeight);
        // Offsets and scales are fractions of the atlas: x 128 and width 64 in an atlas 512 wide
        // give an offset of 0.25 and a scale of 0.125.
        record.m_uvOffset[0] = placed ? float(record.m_atlasX) / w : 0.0f;
        record.m_uvOffset[1] = placed ? float(record.m_atlasY) / h : 0.0f;
        record.m_uvScale[0] = placed ? float(record.m_width) / w : 0.0f;
        record.m_uvScale[1] = placed ? float(record.m_height) / h : 0.0f;
    }
}

// ---- Gathering ------------------------------------------------------------

SceneGrid::SceneGrid()
    : m_sliceGeometry(CreateStreamlessGeometry(kTriangleList)), m_triangleGeometry(CreateStreamlessGeometry(kTriangleList))
{
}

SceneGrid::~SceneGrid()
{
    ReleaseBuild();
    // The context still holds the layouts of the last draw, which may be
    // the effect's to free.
    BaseGeometry::UnbindAll();
    // The effect is let go only after the unbinding, since it may own the layouts the context was
    // still holding.
    m_shader = nullptr;
}

// Doubles from kMinGridSize until n fits or 1024 is reached. If the minimum is a smaller power of
// two, 300 gives 512 and 5000 gives 1024.
uint32_t SceneGrid::RoundGridSize(uint32_t n)
{
    uint32_t size = kMinGridSize;
    while (size < n && size < 1024u)
        size <<= 1;
    return size;
}

void SceneGrid::AddNode(RenderManager& renderManager, ObjectNode& node)
{
    // The manager appends to the shared list, so the node's elements are the range from the old
    // count on: with 5 present and 3 added, the record holds first 5 and count 3.
    const int32_t first = m_renderElements.GetCount();
    renderManager.GetMeshElementsOfNode(m_renderElements, &node);
    const int32_t count = m_renderElements.GetCount() - first;
    if (count == 0)
        return;
    ObjectRecord record;
    record.m_node = &node;
    record.m_firstRenderElement = first;
    record.m_numRenderElements = count;
    // The index is used up only when a record is made, so indices run without gaps. It also serves
    // as the rectangle's id in the atlas.
    record.m_objectIndex = m_numObjects++;
    record.m_firstTriangle = m_numTriangles;
    for (int32_t i = first; i < first + count; ++i)
    {
        // Elements of another class stay in the node's range but add nothing to its triangle
        // count.
        auto* renderElement = dynamic_cast<MeshRenderElement*>(m_renderElements[i]);
        if (!renderElement)
            continue;
        HM_ASSERT(renderElement->m_mesh);
        if (renderElement->m_mesh)
            m_numTriangles += BaseTriangles(*renderElement->m_mesh);
    }
    record.m_numTriangles = m_numTriangles - record.m_firstTriangle;
    // A negative lightmap size becomes 0, which PackAtlas skips, instead of a huge unsigned width.
    record.m_width = static_cast<uint32_t>(std::max(node.m_lightmapWidth, 0));
    record.m_height = static_cast<uint32_t>(std::max(node.m_lightmapHeight, 0));
    m_objects.Add(record);
}

// Object nodes found inside a hierarchy are searched further.
void SceneGrid::AddHierarchy(Scenegraph::BaseNode& node, RenderManager& renderManager)
{
    // Starts with the children, so the node passed in is not added itself. The walk is depth
    // first, with an object recorded before the objects below it.
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (!child)
            continue;
        if (ObjectNode* object = AsObjectNode(child))
            AddNode(renderManager, *object);
        AddHierarchy(*child, renderManager);
    }
}

void SceneGrid::Gather(RenderManager& renderManager, const Core::NodeInput& objects, const float box[6])
{
    // The lists and both counters restart together, because the records hold positions in the
    // element list and running triangle totals.
    m_renderElements.Clear();
    m_objects.Clear();
    m_numTriangles = 0;
    m_numObjects = 0;
    for (int32_t i = 0; i < objects.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(objects.GetNode(i));
        if (!node)
            continue;
        // A directly linked object is added alone, and its children are not searched here. The
        // kind test for transforms applies only to nodes that are not objects.
        if (ObjectNode* object = AsObjectNode(node))
            AddNode(renderManager, *object);
        else if (node->IsAKindOf(kTransformNodePrime))
            AddHierarchy(*node, renderManager);
    }
    // The caller passes exactly six floats; Build derives the grid transform from this copy.
    std::copy(box, box + 6, m_bounds);
    PackAtlas();
}

// ---- Building -------------------------------------------------------------

void SceneGrid::ReleaseBuild()
{
    m_triangleBuffer.Release();
    m_cellOccupyCountBuffer.Release();
    m_cellIndexBuffer.Release();
    m_directionalOccupyCountBuffer.Release();
    m_directionalIndexBuffer.Release();
    m_cellOffsetPyramid.Reset();
    m_cellCountPyramid.Reset();
}

void SceneGrid::SetBuildParameters(RenderContext& ctx, BaseShader& shader, uint32_t n) const
{
    SetReadable(shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    shader.SetMatrixParam("GRIDTRANSFORM", m_gridTransform);
    Core::Matrix gridToWorld;
    // The shader gets both directions, world to grid and back, so the inverse is worked out once
    // here and not in the shader.
    gridToWorld.Invert(m_gridTransform, false);
    shader.SetMatrixParam("INVGRIDTRANSFORM", gridToWorld);
    GridBuildPasses::SetGridSizes(shader, n, n, n);
    SetReadable(shader, "MATERIALPARAMETERSBUFFER",
                ctx.m_renderManager ? ctx.m_renderManager->m_materialBuffer.Get() : nullptr);
    SetUint(shader, "SLICEOFFSET", 0);
}

// The gathered elements draw in the triangle-capture pass with the world
// as their only view, writing world-space records from offset 0; the
// effect then turns them into the ray tracers' triangles.
bool SceneGrid::CaptureTriangles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    // The captured records are needed only up to the conversion, so their lease is local, while
    // m_triangleBuffer is a member that lasts beyond the build. Both have one entry per gathered
    // triangle.
    D3D11::StructuredBufferLease captured = cache.LeaseStructuredBuffer(m_numTriangles, TriangleOctree::kTriangleBytes,
                                                                        false, false);
    m_triangleBuffer.Hold(
        cache.LeaseStructuredBuffer(m_numTriangles, sizeof(ShaderStructures::RaytracerTriangle), false, false));
    if (!captured || !m_triangleBuffer)
        return false;
    captured->ClearUAVUint(0);
    // The elements draw through the shared context, so all that is changed on it is saved here and
    // put back after the loop; otherwise later passes would draw with the capture's matrices and
    // target buffer.
    D3D11::StructuredBuffer* const savedBuffer = ctx.m_sceneTriangleBuffer;
    const int32_t savedOffset = ctx.m_sceneTriangleIndexOffset;
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    const CameraViewSet savedViews = ctx.m_viewSet;
    ctx.m_sceneTriangleBuffer = captured.Get();
    ctx.m_sceneTriangleIndexOffset = 0;
    ctx.m_view.SetIdentity();
    ctx.m_projection.SetIdentity();
    // The combined matrix is derived from the two set above, so it is refreshed after the change
    // and again after the restore.
    ctx.UpdateViewProjection();
    ctx.m_viewSet.m_viewCount = 0;
    for (int32_t i = 0; i < m_renderElements.GetCount(); ++i)
        if (RenderElement* element = m_renderElements[i])
            element->Draw(ctx, ctx.m_renderManager, kCapturePass);
    ctx.m_viewSet.CopyFrom(savedViews);
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.m_sceneTriangleBuffer = savedBuffer;
    ctx.m_sceneTriangleIndexOffset = savedOffset;
    if (SelectTechnique(shader, "ConvertCapturedTriangles"))
    {
        SetReadable(shader, "CAPTUREDTRIANGLEBUFFER", captured.Get());
        SetWritable(shader, "RWTRIANGLEBUFFER", m_triangleBuffer.Get());
        SetUint(shader, "NUMTRIANGLES", m_numTriangles);
        shader.Dispatch(ctx, ComputeGroups(m_numTriangles), 1, 1);
        // D3D11 does not allow a resource to be bound for reading and writing at once, and
        // SetBuildParameters next binds m_triangleBuffer for reading.
        SetReadable(shader, "CAPTUREDTRIANGLEBUFFER", nullptr);
        SetWritable(shader, "RWTRIANGLEBUFFER", nullptr);
    }
    return true;
}

void SceneGrid::Build(RenderContext& ctx, uint32_t requested)
{
    // Released before the checks, so a call that returns early leaves no buffers of the previous
    // build in place.
    ReleaseBuild();
    BaseShader* shader = m_shader.Get();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || m_numTriangles == 0 || !cache)
        return;
    const uint32_t n = RoundGridSize(requested);
    { ComputeProfileLabel empty("BuildTriangles"); }
    m_gridTransform = GridBuildPasses::GridTransformOf(m_bounds);
    m_gridSize = n;
    if (!CaptureTriangles(ctx, *shader, *cache))
        return;
    // The geometry has no vertex streams, so these counts alone define the draw: 1000 triangles
    // make 3000 vertices.
    m_triangleGeometry->m_primitiveCount = m_numTriangles;
    m_triangleGeometry->m_vertexCount = 3 * m_numTriangles;
    // Must follow the capture, which leases the triangle buffer bound here.
    SetBuildParameters(ctx, *shader, n);

    // Kept until Build ends, past the point where TRIANGLECOUNTBUFFER is cleared below.
    D3D11::VolumeTextureLease counts;
    {
        ComputeProfileLabel label("RenderTriangleCounts");
        counts = GridBuildPasses::CountTriangles(ctx, *shader, *cache, *m_triangleGeometry, n);
    }
    D3D11::VolumeTextureLease countPyramid;
    D3D11::VolumeTextureLease offsetPyramid;
    {
        ComputeProfileLabel label("RenderHistopyramid");
        GridBuildPasses::BuildPyramids(ctx, *shader, *cache, *m_sliceGeometry, n, countPyramid, offsetPyramid);
    }
    {
        ComputeProfileLabel label("FillCellIndices");
        GridBuildPasses::FillCells(ctx, *shader, *cache, *m_triangleGeometry, n, kCellIndexEntries,
                                   m_cellOccupyCountBuffer, m_cellIndexBuffer);
        // The pyramids pass into the members here, because the next stage and the grid's users
        // read them from there; the local leases are empty afterwards.
        m_cellCountPyramid = std::move(countPyramid);
        m_cellOffsetPyramid = std::move(offsetPyramid);
    }
    {
        ComputeProfileLabel label("OptimiseCells");
        GridBuildPasses::BuildDirectionalLists(ctx, *shader, *cache, n, kCellIndexEntries, m_cellIndexBuffer.Get(),
                                               m_cellOffsetPyramid.Get(), m_cellCountPyramid.Get(),
                                               m_directionalOccupyCountBuffer, m_directionalIndexBuffer);
    }
    // The later passes leave these inputs bound, and the effect should not hold on to textures
    // whose leases end with this call or with the next release.
    SetReadableVolume(*shader, "CELLOFFSETTEXTURE", nullptr);
    SetReadableVolume(*shader, "CELLCOUNTBUFFER", nullptr);
    SetReadableVolume(*shader, "TRIANGLECOUNTBUFFER", nullptr);
    SetReadable(*shader, "TRIANGLEBUFFER", nullptr);
}

void SceneGrid::RenderTrianglesToGridTextured(D3D11::VolumeTexture& volume, RenderContext& ctx, D3D11::Texture* front,
                                              D3D11::Texture* back)
{
    (void)ctx;
    BaseShader* shader = m_shader.Get();
    if (!shader || !shader->GetTechniqueByName("RenderTrianglesToGridTextured"))
        return;
    // The sizes come from the volume passed in and may differ per axis, unlike the single size
    // Build uses for all three.
    GridBuildPasses::SetGridSizes(*shader, volume.m_desc.width, volume.m_desc.height, volume.m_desc.depth);
    SetTexture(*shader, "FRONTTEXTURE", front);
    SetTexture(*shader, "BACKTEXTURE", back);
    (void)SelectTechnique(*shader, "RenderTrianglesToGridTextured");
}

} // namespace Halvenmark::Fwd
