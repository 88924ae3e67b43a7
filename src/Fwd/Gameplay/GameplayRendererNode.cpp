/*
 * Records boxes, spheres, cylinders, line batches and texts during a frame and draws them together
 * later, from a job attached to a render pass. The draw methods only append commands, or copy line
 * points into a CPU-side buffer, and submitting the node adds the job to the pass. When the job
 * executes, it calls back into the node, which uploads the lines, draws shapes, then lines, then
 * text, and clears the recorded shapes and lines. Shapes and lines share one effect and one helper
 * that sets the camera, world matrix and colour for each command.
 */
#include "Fwd/Gameplay/GameplayRendererNode.h"

#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGameplayRenderShader;
extern const size_t kGameplayRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace GameplayRendererDetail {

constexpr const char* kEffectKey = "GameplayRendererNode/shader";
constexpr const char* kBoxKey = "GameplayRendererNode/box";
constexpr const char* kSphereKey = "GameplayRendererNode/sphere";
constexpr const char* kCylinderKey = "GameplayRendererNode/cylinder";
constexpr uint32_t kSphereSegments = 10;
constexpr uint32_t kCylinderSegments = 50;
constexpr uint32_t kLineListTopology = 2;
// Cylinders stand along y in every axis mode but 2.
constexpr int32_t kAlongY = 0;

// The line buffer: positions only, two points a segment, with a CPU-side
// copy that the batches are written into.
Core::Ref<BaseGeometry> MakeLineGeometry()
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!buffer->Create(GameplayRendererNode::kLineBufferBytes, true, nullptr))
        return {};
    // The trailing parentheses zero the array, so bytes that no batch has written yet hold zeros.
    buffer->SetSystemMemoryData(new uint8_t[GameplayRendererNode::kLineBufferBytes](), true);
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    BaseGeometry::StreamDescription position;
    position.element.semanticName = "POSITION";
    position.element.format = Platform::Gpu::Format::R32G32B32_Float;
    position.element.alignedByteOffset = 0;
    // Three 32-bit floats make 12 bytes, so the two points of a segment take 24 bytes.
    position.stride = 12;
    geometry->AddVertexStream(buffer.Get(), position);
    geometry->m_topology = kLineListTopology;
    // These full-buffer counts are only starting values; DrawLineBatches overwrites them with the
    // counts of each batch.
    geometry->m_primitiveCount = GameplayRendererNode::kBufferSegments;
    geometry->m_vertexCount = 2 * GameplayRendererNode::kBufferSegments;
    return geometry;
}

// Answers an empty reference when the font cannot be created; each use of m_text therefore tests
// it first, and texts are then ignored.
Core::Ref<D3D11::BitmapText> MakeText()
{
    auto text = Core::MakeRefAdopted(new D3D11::BitmapText());
    if (!text->Create(GameplayRendererNode::kFontName, GameplayRendererNode::kGlyphHeight))
        return {};
    return text;
}

// Null when the geometry is missing or has no stream, so callers need just one test.
D3D11::VertexBuffer* LineBuffer(BaseGeometry* geometry)
{
    return geometry && geometry->m_streams.GetCount() > 0 ? geometry->m_streams[0].m_vertexBuffer.Get() : nullptr;
}

} // namespace GameplayRendererDetail

void GameplayRendererRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    // The node clears this pointer in its destructor, so a job that outlives its node does
    // nothing.
    if (m_node)
        m_node->RenderCommands(ctx);
}

// The job is made even without a device or services; the geometries, effect and text then stay
// empty and the methods below cope with that. Box, sphere and cylinder come from the shared
// services under fixed keys, while the line geometry is made for each node because it holds that
// node's own recorded points.
GameplayRendererNode::GameplayRendererNode() : m_renderJob(Core::MakeRefAdopted(new GameplayRendererRenderJob(this)))
{
    namespace Detail = GameplayRendererDetail;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_boxGeometry = services->Shared<BaseGeometry>(
        Detail::kBoxKey, [] { return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f); });
    m_sphereGeometry = services->Shared<BaseGeometry>(
        Detail::kSphereKey, [] { return CreateSphereGeometry(Detail::kSphereSegments, Detail::kSphereSegments, 1.0f); });
    m_cylinderGeometry = services->Shared<BaseGeometry>(Detail::kCylinderKey, [] {
        return CreateCylinderGeometry(Detail::kCylinderSegments, false, false, 1.0f, 1.0f, Detail::kAlongY, 1.0f);
    });
    m_lineGeometry = Detail::MakeLineGeometry();
    m_sharedShader = services->SharedBuiltInEffect(Detail::kEffectKey, EmbeddedEffectBlob::kGameplayRenderShader,
                                                   EmbeddedEffectBlob::kGameplayRenderShaderSize);
    m_text = Detail::MakeText();
}

GameplayRendererNode::~GameplayRendererNode()
{
    // A pass may still list the job for the rest of the frame.
    m_renderJob->m_node = nullptr;
    // m_shader is a plain pointer, so it is cleared here when it points at the shared effect,
    // whose reference goes with the members after this body.
    if (m_shader == m_sharedShader.Get())
        m_shader = nullptr;
    // Unbinding happens in the body because the geometry references are released only after it has
    // run.
    if (m_boxGeometry || m_lineGeometry)
        BaseGeometry::UnbindAll();
}

// Only records: the geometry and camera are kept as plain pointers and must stay valid until
// RenderCommands has run. A null geometry is accepted here and skipped when the shapes are drawn.
void GameplayRendererNode::AddShape(BaseGeometry* geometry, const Core::Colour& colour, bool wireframe,
                                    const Core::Matrix& world)
{
    GameplayShapeCommand command;
    command.m_world = world;
    command.m_colour = colour;
    command.m_geometry = geometry;
    // The camera is taken at the time of recording, so a later change of m_drawCamera affects only
    // later commands.
    command.m_camera = m_drawCamera;
    command.m_wireframe = wireframe ? 1 : 0;
    m_shapeCommands.Add(command);
}

void GameplayRendererNode::DrawBox(const Core::Colour& colour, bool wireframe, const Core::Matrix& world)
{
    AddShape(m_boxGeometry.Get(), colour, wireframe, world);
}

void GameplayRendererNode::DrawSphere(const Core::Colour& colour, bool wireframe, const Core::Matrix& world)
{
    AddShape(m_sphereGeometry.Get(), colour, wireframe, world);
}

void GameplayRendererNode::DrawCylinder(const Core::Colour& colour, bool wireframe, const Core::Matrix& world)
{
    AddShape(m_cylinderGeometry.Get(), colour, wireframe, world);
}

// Appends the batch behind those already recorded and remembers where it starts. With 10 segments
// recorded, a batch of 5 is copied to segment 10 and the count becomes 15. The capacity test keeps
// the count at or below kMaxSegments, so its subtraction cannot go below zero. Null points are
// accepted only with a count of zero.
void GameplayRendererNode::DrawLines(const float* points, uint32_t count, const Core::Colour& colour,
                                     const Core::Matrix& world)
{
    // A batch that would pass the frame's capacity is dropped whole.
    if (count > kMaxSegments - m_lineSegmentCount)
        return;
    D3D11::VertexBuffer* buffer = GameplayRendererDetail::LineBuffer(m_lineGeometry.Get());
    if (!buffer || !buffer->GetSystemMemoryData() || (count > 0 && !points))
        return;
    if (count > 0)
        std::memcpy(buffer->GetSystemMemoryData() + size_t(kSegmentBytes) * m_lineSegmentCount, points,
                    size_t(kSegmentBytes) * count);
    GameplayLineCommand command;
    command.m_world = world;
    command.m_colour = colour;
    command.m_firstSegment = m_lineSegmentCount;
    command.m_segmentCount = count;
    command.m_camera = m_drawCamera;
    m_lineCommands.Add(command);
    m_lineSegmentCount += count;
}

void GameplayRendererNode::DrawScreenText(float x, float y, float size, const Core::Colour& colour, const char* text)
{
    if (m_text && text)
        m_text->AddText(text, Core::Vector2(x, y), colour, size);
}

void GameplayRendererNode::AddTextLine(const char* text)
{
    if (m_text && text)
        m_text->AddLine(text);
}

HalvenmarkResource::BaseObjectLoaderHandler* GameplayRendererNode::GetObjectLoaderHandler()
{
    return ObjectLoaderHandler::s_instance;
}

// The segment count must be reset together with the line commands, since their first segments
// index into the buffer that the next batch overwrites from its start.
void GameplayRendererNode::ForgetCommands()
{
    m_shapeCommands.Clear();
    m_lineCommands.Clear();
    m_lineSegmentCount = 0;
}

void GameplayRendererNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // An effect already set in m_shader is kept; the built-in one only fills the gap.
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    if (!m_shader || !sceneCtx.m_renderCoreContext)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    RenderPass* pass = rm ? static_cast<RenderManager*>(rm)->FindRenderPass(kDrawPass) : nullptr;
    if (pass)
    {
        // Nothing is drawn here; the recorded commands have to survive until the pass runs the
        // job.
        pass->AddPostJob(m_renderJob.Get());
        return;
    }
    // Nothing would ever draw or empty what was recorded: without the pass
    // the commands and texts of the frame are forgotten, so that they cannot
    // pile up frame after frame.
    ForgetCommands();
    if (m_text)
        m_text->DiscardQueue();
}

// Needs a non-null m_shader, which RenderCommands checks. A command's camera replaces the view and
// projection for this draw alone, and a null camera keeps those of the context. The world matrix
// and surface colour are not restored, as each call sets its own.
void GameplayRendererNode::DrawOne(RenderContext& ctx, BaseGeometry& geometry, const char* technique,
                                   const Core::Matrix& world, const Core::Colour& colour,
                                   Scenegraph::BaseCameraNode* camera)
{
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    if (camera)
    {
        ctx.m_view = camera->m_view;
        ctx.m_projection = camera->m_projection;
        ctx.UpdateViewProjection();
    }
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    ctx.m_surface.m_colour = Core::Vector4(colour.r, colour.g, colour.b, colour.a);
    m_shader->SetTechnique(m_shader->GetTechniqueByName(technique));
    geometry.Draw(ctx, m_shader);
    if (camera)
    {
        // Without this restore, the next command that has no camera would be drawn through this
        // one's.
        ctx.m_view = savedView;
        ctx.m_projection = savedProjection;
        ctx.UpdateViewProjection();
    }
}

void GameplayRendererNode::DrawShapes(RenderContext& ctx, bool hasWireframe)
{
    // An effect without the wireframe technique draws no shapes at all, solid ones included; the
    // line batches still follow.
    if (!hasWireframe)
        return;
    for (int32_t i = 0; i < m_shapeCommands.GetCount(); ++i)
    {
        const GameplayShapeCommand& command = m_shapeCommands[i];
        if (command.m_geometry)
            DrawOne(ctx, *command.m_geometry, command.m_wireframe ? kWireframeTechnique : kSolidTechnique,
                    command.m_world, command.m_colour, command.m_camera);
    }
}

// Draws all batches from one buffer by moving the stream offset. A batch with first segment 10 and
// 5 segments starts 10 * kSegmentBytes into the buffer and draws 5 primitives from 10 vertices.
// The geometry keeps the last batch's values afterwards, so each draw has to set all three.
void GameplayRendererNode::DrawLineBatches(RenderContext& ctx)
{
    if (!m_lineGeometry || m_lineGeometry->m_streams.GetCount() == 0)
        return;
    for (int32_t i = 0; i < m_lineCommands.GetCount(); ++i)
    {
        const GameplayLineCommand& command = m_lineCommands[i];
        m_lineGeometry->m_streams[0].m_offset = kSegmentBytes * command.m_firstSegment;
        m_lineGeometry->m_primitiveCount = command.m_segmentCount;
        m_lineGeometry->m_vertexCount = 2 * command.m_segmentCount;
        DrawOne(ctx, *m_lineGeometry, kSolidTechnique, command.m_world, command.m_colour, command.m_camera);
    }
}

void GameplayRendererNode::RenderCommands(RenderContext& ctx)
{
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    // One upload serves every batch, so it must come before the first line draw.
    if (m_lineSegmentCount > 0 && m_lineCommands.GetCount() > 0)
        if (D3D11::VertexBuffer* buffer = GameplayRendererDetail::LineBuffer(m_lineGeometry.Get()))
            buffer->UploadData();
    if (m_shader && m_shader->GetTechniqueByName(kSolidTechnique))
    {
        DrawShapes(ctx, m_shader->GetTechniqueByName(kWireframeTechnique) != nullptr);
        DrawLineBatches(ctx);
    }
    // Text does not depend on the effect or its techniques, and comes after the shapes and lines.
    if (m_text)
        m_text->Render();
    // Runs even when nothing could be drawn, so the next frame starts with empty lists and a free
    // line buffer.
    ForgetCommands();
}

} // namespace Halvenmark::Fwd
