/*
 * Shows a picture during loading, at a limited rate and without needing the caller to have a frame
 * open. Draw checks the timer, then tries the project's image and falls back on the built-in
 * picture with its progress bar. The built-in images are decoded when first needed and their
 * textures kept until ReleaseTextures. Whichever method opens a device frame also ends and
 * presents it; inside a frame that is already open, the drawing is simply added and presenting is
 * left to the caller.
 */
#include "FXApplication/LoadingScreen.h"

#include <algorithm>

#include "Core/Renderer/BaseDrawContext.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXApplication {

namespace {

constexpr int32_t kLoaderTextureId = 1;
constexpr const char* kLoaderTextureName = "loader";
// Above this the second project image replaces the first.
constexpr float kSecondImageProgress = 0.6f;
// The draw context's opaque blend mode.
constexpr int32_t kOpaque = -1;

} // namespace

LoadingScreen::LoadingScreen(const Core::PerformanceClock& clock) : m_timer(false, clock) {}

LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::SetClock(const Core::PerformanceClock& clock)
{
    // Times taken from the old clock mean nothing on the new one, so the timer is replaced and the
    // next Draw starts it again.
    m_timer = Core::Timer(false, clock);
    m_timerStarted = false;
    m_lastDrawTime = 0.0;
}

void LoadingScreen::SetBuiltInImages(const uint8_t* first, size_t firstSize, const uint8_t* second,
                                     size_t secondSize)
{
    m_images[0] = first;
    m_imageSizes[0] = firstSize;
    m_images[1] = second;
    m_imageSizes[1] = secondSize;
    // Allows another decoding attempt for the new bytes. A texture that already exists stays in
    // use until ReleaseTextures drops it.
    m_imageTried[0] = m_imageTried[1] = false;
}

bool LoadingScreen::Draw(Core::BaseRenderDevice* device, float progress)
{
    if (!m_enabled || !device)
        return false;
    if (!m_timerStarted)
    {
        m_timer.Start();
        m_timerStarted = true;
        m_lastDrawTime = 0.0;
    }
    m_timer.Update();
    const double now = m_timer.GetElapsedTime();
    // With calls at 0.10, 0.15 and 0.21 seconds, the first and the last draw; the middle one comes
    // only 0.05 after a draw and returns false.
    if (now - m_lastDrawTime < kMinInterval)
        return false;
    // Set before drawing, so an attempt that fails also uses up its interval and is not repeated
    // at once.
    m_lastDrawTime = now;
    // The first project image decides: a second one set without it is not shown.
    if (!m_resources[0])
        return DrawBuiltIn(device, progress);
    // The project's image replaces the built-in picture only once it has
    // drawn; one that cannot (no texture yet, no draw context) leaves the
    // built-in picture in the same frame.
    const bool began = !device->m_inFrame && device->BeginFrame();
    const bool drawn = DrawResources(progress) || DrawBuiltIn(device, progress);
    if (began)
    {
        device->EndFrame();
        device->Present(1);
    }
    return drawn;
}

bool LoadingScreen::DrawResources(float progress)
{
    // The change needs progress strictly above the limit, so at exactly 0.6 the first image still
    // shows.
    FXBase::Resource* shown = m_resources[1] && progress > kSecondImageProgress ? m_resources[1] : m_resources[0];
    // A project image covers the whole output, stretched, whatever its own
    // size; the image resource's Apply draws it at its own size instead.
    auto* image = dynamic_cast<FXBase::Image*>(shown);
    // A resource that is not an image draws itself and reports its own success.
    if (!image)
        return shown->Apply(nullptr);
    D3D11::Texture* texture = image->GetTexture();
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    Core::BaseDrawContext* context = device ? device->GetDrawContext() : nullptr;
    if (!texture || !texture->m_textureView || !context || texture->m_desc.width == 0 || texture->m_desc.height == 0)
        return false;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    if (width == 0 || height == 0)
        return false;
    context->m_transform.SetIdentity();
    context->SetScreenRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    // The scissor takes edges where the screen rectangle takes a size: a 640 x 480 viewport at
    // (100, 50) gives 100, 50, 740, 530 here and 100, 50, 640, 480 above.
    context->SetScissorRect(int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height));
    context->DrawTexture(texture, Core::Vector2(0.0f, 0.0f), Core::Vector2(float(width), float(height)),
                         Core::Vector2(0.0f, 0.0f),
                         Core::Vector2(float(texture->m_desc.width), float(texture->m_desc.height)),
                         Core::Colour(1.0f, 1.0f, 1.0f, 1.0f), kOpaque);
    return true;
}

D3D11::Texture* LoadingScreen::BuiltInTexture(Core::BaseRenderDevice* device, int32_t index)
{
    if (m_textures[index] || m_imageTried[index] || !m_images[index])
        return m_textures[index].Get();
    // Marked before the attempt, so a broken image or a missing draw context costs one try and not
    // one per drawn frame.
    m_imageTried[index] = true;
    Core::BaseDrawContext* context = device->GetDrawContext();
    if (!context)
        return nullptr;
    Core::MemStream stream;
    (void)stream.Open(const_cast<uint8_t*>(m_images[index]), m_imageSizes[index], 0);
    Core::PNGLoader loader;
    // Only 8-bit RGBA goes straight into a texture; anything else leaves
    // the built-in image out.
    if (!loader.Load(stream) || loader.GetBitsPerPixel() != 32)
        return nullptr;
    D3D11::Texture* texture = context->CreateTexture(kLoaderTextureId, kLoaderTextureName, loader.GetPixels(),
                                                     int32_t(loader.GetWidth()), int32_t(loader.GetHeight()), 32);
    m_textures[index] = Core::Ref<D3D11::Texture>(texture);
    return texture;
}

bool LoadingScreen::DrawBuiltIn(Core::BaseRenderDevice* device, float progress)
{
    Core::BaseDrawContext* context = device->GetDrawContext();
    D3D11::Texture* image = BuiltInTexture(device, 0);
    BuiltInTexture(device, 1);
    if (!image || !context)
        return false;
    const bool began = !device->m_inFrame && device->BeginFrame();
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    context->m_transform.SetIdentity();
    context->SetScreenRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    context->SetScissorRect(int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height));

    const float w = float(width);
    const float h = float(height);
    // The picture is a square sized by the width alone. At 1280 x 720 the side is 1024 and the
    // corner (128, -152), so equal strips are cut off at the top and bottom.
    const float side = std::min(w, float(kMaxImageSide));
    const Core::Vector2 corner((w - side) / 2.0f, (h - side) / 2.0f);
    context->DrawTexture(image, corner, Core::Vector2(corner.x + side, corner.y + side), Core::Vector2(0.0f, 0.0f),
                         Core::Vector2(float(kMaxImageSide), float(kMaxImageSide)), Core::Colour(1, 1, 1, 1), kOpaque);

    const float left = w / 2.0f - kBarWidth / 2.0f;
    const float top = h / 2.0f + kBarOffset;
    // The clamp keeps the fill inside the bar for progress outside 0..1. At 1280 x 720 the bar
    // runs from x 440 to 840, and progress 0.25 fills it up to 540.
    const float fill = std::clamp(progress, 0.0f, 1.0f) * kBarWidth;
    context->DrawRectangle(Core::Vector2(left, top), Core::Vector2(left + kBarWidth, top + kBarHeight),
                           Core::Colour(0.1f, 0.1f, 0.1f, 1.0f));
    context->DrawRectangle(Core::Vector2(left, top), Core::Vector2(left + fill, top + kBarHeight),
                           Core::Colour(0.2f, 0.2f, 0.2f, 1.0f));
    if (began)
    {
        device->EndFrame();
        device->Present(1);
    }
    return true;
}

void LoadingScreen::ReleaseTextures()
{
    m_textures[0] = nullptr;
    m_textures[1] = nullptr;
    // Clearing the marks lets the next draw decode the images again and build new textures.
    m_imageTried[0] = m_imageTried[1] = false;
}

} // namespace Halvenmark::FXApplication
