/*
 * Captures the desktop as an image, asks about each of its windows, has the pair analysed, and
 * keeps the result as textures and an extruded mesh to draw. A grab runs from GrabFrom through the
 * enumeration and AnalyseDesktop to BuildFromSnapshot, which replaces the snapshot members.
 * Rendering is separate: SubmitRenderJobs registers an element whose callback leads to
 * DrawExtruded, which reads those members and draws nothing while the mesh or a required texture
 * is absent. The camera matrices recorded in early frames are kept across grabs.
 */
#include "Fwd/GeometryII/DesktopWindowGrabber.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::DesktopCapture::Desktop;
using Platform::DesktopCapture::WindowId;
using Platform::Gpu::Format;

// The quad every grabber's element carries, shared through the render
// services; it is never drawn.
constexpr const char* kDesktopGrabberQuadKey = "DesktopWindowGrabber/quad";

BaseGeometry* MakeDesktopGrabberQuad()
{
    return CreateQuadGeometry(false, false, false);
}

// Window trees are shallow; a deeper one is cut rather than followed.
constexpr int32_t kDesktopGrabberMaxDepth = 256;

// Lists everything below parent, but not parent itself. If the root has children A and B, and A
// has a child A1, the list is A1, A, B.
void EnumerateDesktopLevel(Desktop& desktop, WindowId parent, std::vector<WindowId>& list, int32_t depth)
{
    if (depth >= kDesktopGrabberMaxDepth)
        return;
    // Each level has its own list, because the recursion happens while this one is being walked.
    std::vector<WindowId> children;
    desktop.GetChildren(parent, children);
    for (WindowId child : children)
    {
        // Descendants go in before their window. The analysis takes list position as depth, so a
        // child window covers the one that contains it.
        EnumerateDesktopLevel(desktop, child, list, depth + 1);
        list.push_back(child);
    }
}

// What the queries answer of one window; a window that vanished on the way
// is one that is not shown.
DesktopWindowEntry QueryDesktopWindow(Desktop& desktop, WindowId window)
{
    DesktopWindowEntry entry;
    // The entry returned early has m_visible false, and the analysis skips it whatever its
    // rectangle holds.
    if (!desktop.IsWindowVisible(window) || !desktop.GetWindowRect(window, entry.m_rect))
        return entry;
    int32_t depth = 0;
    for (WindowId parent = desktop.GetParent(window); parent && depth < kDesktopGrabberMaxDepth;
         parent = desktop.GetParent(parent), ++depth)
    {
        DesktopRect rect;
        // Returns a fresh entry, dropping the ancestors gathered so far: a window with an
        // incomplete chain would be clipped too little.
        if (!desktop.GetWindowRect(parent, rect))
            return DesktopWindowEntry{};
        entry.m_ancestorRects.push_back(rect);
    }
    char text[DesktopAnalysisSteps::kWindowTextCapacity];
    desktop.GetWindowText(window, text, sizeof text);
    entry.m_text = text;
    // Set last, so that only a window whose rectangle and ancestor rectangles were all read counts
    // as shown.
    entry.m_visible = true;
    return entry;
}

// The row pitch is width * 4, so this suits formats of four bytes a pixel, such as the two used
// here. Failure gives an empty reference, which callers have to test or store as "no texture".
Core::Ref<D3D11::Texture> MakeDesktopTexture(uint32_t width, uint32_t height, Format format, const void* data)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    if (!texture->Create(width, height, 1, format, false, data, width * 4))
        return {};
    return texture;
}

Core::Ref<D3D11::VertexBuffer> MakeDesktopVertexBuffer(const void* data, size_t bytes)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!buffer->Create(uint32_t(bytes), false, data))
        return {};
    return buffer;
}

BaseGeometry::StreamDescription DesktopStream(const char* semantic, Format format, uint32_t stride)
{
    BaseGeometry::StreamDescription description;
    description.element.semanticName = semantic;
    description.element.format = format;
    description.stride = stride;
    return description;
}

} // namespace

DesktopWindowGrabber::DesktopWindowGrabber()
{
    TakeSharedQuad(RenderServices::Current());
}

// Does nothing once the quad is held, so it is cheap to call again. Without services or a device
// the quad stays empty, and SubmitRenderJobs tries once more each time it gets that far.
void DesktopWindowGrabber::TakeSharedQuad(RenderServices* services)
{
    if (!m_quadGeometry && services && D3D11::GpuDevice())
        m_quadGeometry = services->Shared<BaseGeometry>(kDesktopGrabberQuadKey, MakeDesktopGrabberQuad);
}

DesktopWindowGrabber::~DesktopWindowGrabber()
{
    ReleaseSnapshot();
    m_quadGeometry.Reset();
}

// Drops everything that belongs to one snapshot. The shader, the shared quad and the initial
// camera matrices stay, since they don't depend on the grab.
void DesktopWindowGrabber::ReleaseSnapshot()
{
    m_desktopTexture = nullptr;
    m_depthTexture = nullptr;
    m_backgroundTexture = nullptr;
    m_foregroundTexture = nullptr;
    m_extrudedGeometry = nullptr;
    m_windows.clear();
    m_snapshotWidth = 0;
    m_snapshotHeight = 0;
}

void DesktopWindowGrabber::Grab()
{
    const std::unique_ptr<Desktop> desktop = Platform::DesktopCapture::OpenSystemDesktop();
    GrabFrom(*desktop);
}

void DesktopWindowGrabber::GrabFrom(Desktop& desktop)
{
    // Released before anything can fail, so an unsuccessful grab leaves no snapshot instead of the
    // previous one.
    ReleaseSnapshot();
    const WindowId root = desktop.GetDesktopWindow();
    if (!root)
        return;
    std::vector<WindowId> list;
    EnumerateChildWindows(desktop, root, list);
    AnalyseDesktop(desktop, list);
}

void DesktopWindowGrabber::EnumerateChildWindows(Desktop& desktop, WindowId parent, std::vector<WindowId>& list)
{
    EnumerateDesktopLevel(desktop, parent, list, 0);
}

Core::Ref<D3D11::Texture> DesktopWindowGrabber::CaptureWindowImage(Desktop& desktop, WindowId window,
                                                                   std::vector<uint32_t>& pixels, uint32_t& width,
                                                                   uint32_t& height)
{
    // The outputs are emptied first and the size is written only on success. Every failure
    // therefore returns an empty reference, no pixels and a size of 0 x 0.
    pixels.clear();
    width = height = 0;
    DesktopRect rect;
    if (!desktop.GetWindowRect(window, rect))
        return {};
    // Clamped to the origin as the analysis clamps window rectangles, so both use the same
    // coordinates. A desktop from -1920 to 1920 is captured 1920 wide.
    const int64_t w = int64_t(std::max(rect.right, 0)) - std::max(rect.left, 0);
    const int64_t h = int64_t(std::max(rect.bottom, 0)) - std::max(rect.top, 0);
    if (w < kMinimumSide || h < kMinimumSide || w > kMaximumSide || h > kMaximumSide)
        return {};
    // Without a device there is nothing to hold the snapshot.
    if (!D3D11::GpuDevice() || !desktop.CaptureWindow(window, uint32_t(w), uint32_t(h), pixels) ||
        pixels.size() != size_t(w) * size_t(h))
    {
        // The pixel count is checked against w x h as well, because the analysis indexes the block
        // by that size without testing its length.
        pixels.clear();
        return {};
    }
    Core::Ref<D3D11::Texture> texture = MakeDesktopTexture(uint32_t(w), uint32_t(h), Format::B8G8R8A8_Unorm,
                                                           pixels.data());
    if (!texture)
    {
        pixels.clear();
        return {};
    }
    width = uint32_t(w);
    height = uint32_t(h);
    return texture;
}

void DesktopWindowGrabber::AnalyseDesktop(Desktop& desktop, const std::vector<WindowId>& list)
{
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    Core::Ref<D3D11::Texture> texture =
        CaptureWindowImage(desktop, desktop.GetDesktopWindow(), pixels, width, height);
    // The image comes first: without it no window is queried.
    if (!texture)
        return;
    std::vector<DesktopWindowEntry> entries;
    entries.reserve(list.size());
    // One entry for each id, shown or not. Leaving out hidden windows here would shift the list
    // positions that become z indices.
    for (WindowId window : list)
        entries.push_back(QueryDesktopWindow(desktop, window));
    BuildFromSnapshot(std::move(texture), pixels.data(), width, height, entries);
}

void DesktopWindowGrabber::BuildFromSnapshot(Core::Ref<D3D11::Texture> desktopTexture, const uint32_t* pixels,
                                             uint32_t width, uint32_t height,
                                             const std::vector<DesktopWindowEntry>& entries)
{
    // Also needed when this is called directly and not through GrabFrom, so that a refused
    // snapshot can't leave old members behind.
    ReleaseSnapshot();
    DesktopAnalysis analysis;
    if (!desktopTexture || !AnalyseDesktopPixels(pixels, width, height, entries, analysis))
        return;
    m_desktopTexture = std::move(desktopTexture);
    m_snapshotWidth = width;
    m_snapshotHeight = height;
    m_windows = std::move(analysis.m_windows);
    // If the upload fails, the desktop texture, size and window records stay, but there is neither
    // mesh nor depth texture, so DrawExtruded returns early.
    if (!UploadMesh(analysis))
        return;
    m_depthTexture = MakeDesktopTexture(width, height, Format::R32_Float, analysis.m_depth.data());
    m_backgroundTexture = MakeDesktopTexture(width, height, Format::B8G8R8A8_Unorm, analysis.m_background.data());
    // Uploads the mask and not m_foreground, so bridge pixels are included as black with alpha
    // 128.
    m_foregroundTexture = MakeDesktopTexture(width, height, Format::B8G8R8A8_Unorm, analysis.m_mask.data());
}

bool DesktopWindowGrabber::UploadMesh(const DesktopAnalysis& analysis)
{
    // An analysis without boxes is a success: BuildFromSnapshot goes on to make the textures, and
    // the absent geometry stops the drawing.
    if (analysis.m_boxCount == 0)
        return true;
    Core::Ref<D3D11::VertexBuffer> positions =
        MakeDesktopVertexBuffer(analysis.m_positions.data(), analysis.m_positions.size() * sizeof(float));
    Core::Ref<D3D11::VertexBuffer> colours =
        MakeDesktopVertexBuffer(analysis.m_colours.data(), analysis.m_colours.size() * sizeof(uint32_t));
    Core::Ref<D3D11::VertexBuffer> extrusion =
        MakeDesktopVertexBuffer(analysis.m_extrusion.data(), analysis.m_extrusion.size() * sizeof(float));
    auto indices = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    // All four buffers must exist before a geometry is put together, so no partly filled mesh
    // reaches m_extrudedGeometry.
    if (!positions || !colours || !extrusion ||
        !indices->Create(uint32_t(analysis.m_indices.size() * sizeof(uint32_t)), false, analysis.m_indices.data()))
        return false;
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    // The strides match what WriteBox stores for each vertex: three floats of position, one packed
    // colour, and two floats for depth offset and length. A change on either side needs the other.
    geometry->AddVertexStream(positions.Get(), DesktopStream("POSITION", Format::R32G32B32_Float, 12));
    geometry->AddVertexStream(colours.Get(), DesktopStream("COLOR", Format::B8G8R8A8_Unorm, 4));
    geometry->AddVertexStream(extrusion.Get(), DesktopStream("TEXCOORD", Format::R32G32_Float, 8));
    // Detach gives up the local reference, so the index buffer isn't released when this function
    // ends.
    geometry->SetIndexBuffer(indices.Detach(), true);
    geometry->m_vertexCount = analysis.m_boxCount * DesktopAnalysis::kVerticesPerBox;
    // 36 indices a box make 12 triangles.
    geometry->m_primitiveCount = analysis.m_boxCount * 12;
    m_extrudedGeometry = std::move(geometry);
    return true;
}

void DesktopWindowGrabber::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_shader || !manager)
        return;
    // The camera of the first frames; a document that starts later keeps
    // the identity.
    if (ctx.m_time < kInitialMatrixTime)
    {
        // Overwritten on every submission while the time is below the limit, so the last of those
        // cameras is the one that stays.
        m_initialView = ctx.m_view;
        m_initialProjection = ctx.m_projection;
    }
    // Retries for a grabber that was constructed before the device or the services were available.
    TakeSharedQuad(ctx.Services());
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_quadGeometry.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_frustumTest = 0;
    element->m_transparent = 0;
    element->m_callback = &DesktopWindowGrabber::DrawCallback;
    // A plain pointer that DrawCallback casts back, so this object has to live until the element
    // has been drawn.
    element->m_callbackData = this;
}

bool DesktopWindowGrabber::DrawCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*,
                                        int32_t, BaseShader*)
{
    if (data)
        static_cast<DesktopWindowGrabber*>(data)->DrawExtruded(ctx);
    // The element's own quad is never drawn.
    return false;
}

void DesktopWindowGrabber::DrawExtruded(RenderContext& ctx)
{
    // Covers the states a grab can leave: nothing captured, a snapshot without boxes, or a failed
    // mesh upload.
    if (!m_shader || !m_extrudedGeometry || !m_desktopTexture || !m_depthTexture)
        return;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName("RenderExtruded");
    if (!technique)
        return;
    m_shader->SetTechnique(technique);
    // SetTextureParam is given the address of a pointer, so the raw pointers need storage of their
    // own for these calls.
    D3D11::Texture* textures[4] = {m_desktopTexture.Get(), m_depthTexture.Get(), m_backgroundTexture.Get(),
                                   m_foregroundTexture.Get()};
    m_shader->SetTextureParam("WINDOWTEXTURE", &textures[0]);
    m_shader->SetTextureParam("WINDOWDEPTHTEXTURE", &textures[1]);
    m_shader->SetTextureParam("WINDOWBACKGROUNDTEXTURE", &textures[2]);
    m_shader->SetTextureParam("WINDOWFOREGROUNDTEXTURE", &textures[3]);
    m_shader->SetParam("WINDOWWIDTH", m_snapshotWidth);
    m_shader->SetParam("WINDOWHEIGHT", m_snapshotHeight);
    // Built from the recorded camera and not from the current one in ctx, so these two parameters
    // stay the same while the view moves. View comes before projection, and the inverse undoes the
    // combined product.
    const Core::Matrix viewProjection = m_initialView * m_initialProjection;
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, viewProjection);
    m_shader->SetParam("INITIALVIEWPROJECTION", viewProjection);
    m_shader->SetParam("INITIALVIEWPROJECTIONINVERSE", inverse);
    m_extrudedGeometry->Draw(ctx, m_shader);
}

} // namespace Halvenmark::Fwd
