/*
 * Converts submitted 32-bit frames into dlib RGB images and maps face positions between image
 * pixels and the -1..1 range with y up. FaceFromPixelRectangle builds the record for a found face,
 * and PixelRectangle turns such a record back into pixels for a landmark fit. The position
 * functions keep no state, while a slot keeps its image from frame to frame.
 */
#include "Core/System/DLibBaseDetector.h"

#include <cstring>

namespace Halvenmark::Core {

void DLibImageSlot::Fill(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels)
{
    // The shape, not only the pixel count, decides: a frame turned on its
    // side has as many pixels but rows of another length.
    if (m_image.nr() != long(height) || m_image.nc() != long(width))
    {
        m_image.set_size(long(height), long(width));
        ++m_reallocations;
    }
    const uint8_t* row = static_cast<const uint8_t*>(pixels);
    for (uint32_t y = 0; y < height; ++y, row += rowPitch)
    {
        dlib::rgb_pixel* out = &m_image[long(y)][0];
        for (uint32_t x = 0; x < width; ++x)
        {
            // Copying through memcpy works for rows at any alignment. 0x00FF8040 gives red 255,
            // green 128 and blue 64; the top byte is dropped.
            uint32_t word;
            std::memcpy(&word, row + size_t(x) * 4, sizeof(word));
            out[x] = dlib::rgb_pixel(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word));
        }
    }
    m_width = width;
    m_height = height;
}

float NormalisedX(float x, uint32_t width)
{
    return x / float(width) * 2.0f - 1.0f;
}

float NormalisedY(float y, uint32_t height)
{
    // The sign flip puts y up: row 120 of 480 gives 0.5, and row 0 gives 1.
    return -(y / float(height) * 2.0f - 1.0f);
}

void PixelRectangle(const DLibFaceRecord& face, uint32_t width, uint32_t height, int32_t (&out)[4])
{
    const float w = float(width);
    const float h = float(height);
    // Undoes NormalisedX: -0.5 at width 640 gives 640 * 0.25 = 160. The cast drops the fraction,
    // and nothing is clamped to the image.
    out[0] = int32_t(w * (face.m_rectangle[0] * 0.5f + 0.5f));
    out[1] = int32_t(h * (1.0f - (face.m_rectangle[1] * 0.5f + 0.5f)));
    out[2] = int32_t(w * (face.m_rectangle[2] * 0.5f + 0.5f));
    out[3] = int32_t(h * (1.0f - (face.m_rectangle[3] * 0.5f + 0.5f)));
}

DLibFaceRecord FaceFromPixelRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t width,
                                      uint32_t height)
{
    DLibFaceRecord face;
    face.m_pixelRectangle[0] = left;
    face.m_pixelRectangle[1] = top;
    face.m_pixelRectangle[2] = right;
    face.m_pixelRectangle[3] = bottom;
    face.m_rectangle[0] = NormalisedX(float(left), width);
    face.m_rectangle[1] = NormalisedY(float(top), height);
    face.m_rectangle[2] = NormalisedX(float(right), width);
    face.m_rectangle[3] = NormalisedY(float(bottom), height);
    face.m_valid = 1;
    return face;
}

} // namespace Halvenmark::Core
