/*
 * Forwards captured video frames to a staging ring: ConfigureFrame sizes it, CopyFrame writes into
 * it and UploadFrame passes them on.
 */
#include "D3D11/TextureTransformVideoFilter.h"

namespace Halvenmark::D3D11 {

TextureTransformVideoFilter::~TextureTransformVideoFilter()
{
    ReleaseTextures();
}

bool TextureTransformVideoFilter::ConfigureFrame(int32_t width, int32_t height, int32_t pixelType)
{
    (void)HalvenmarkVideo::TextureTransformVideoFilter::ConfigureFrame(width, height, pixelType);
    // The ring is sized from the inherited m_width and m_height, not the arguments, so the base
    // call must come first.
    return m_ring.Create(m_width, m_height);
}

bool TextureTransformVideoFilter::CopyFrame(const uint8_t* source, uint32_t length)
{
    m_ring.Write(source, length);
    return true;
}

void TextureTransformVideoFilter::ReleaseTextures()
{
    m_ring.Release();
}

void TextureTransformVideoFilter::UploadFrame()
{
    (void)m_ring.Upload();
}

} // namespace Halvenmark::D3D11
