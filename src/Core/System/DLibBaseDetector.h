#pragma once

#include <cstdint>

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include "Core/System/Array.h"
#include "Core/System/DLibHandler.h"

namespace Halvenmark::Core {

// One image a worker reads: a frame converted to the library's RGB layout.
// The image is reallocated only when the frame's shape changes.
struct DLibImageSlot
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // Set by a submission, cleared by the worker once it has used the image.
    bool m_hasImage = false;
    // m_height rows of m_width pixels, red, green, blue.
    dlib::array2d<dlib::rgb_pixel> m_image;
    // How often the image was given a new shape, for the owner's checks.
    uint32_t m_reallocations = 0;

    // Shapes the image for `width` x `height` frames (keeping it when it has
    // that shape already) and converts the 32-bit pixels (red in bits 16-23,
    // green in 8-15, blue in 0-7, rows `rowPitch` bytes apart) into it.
    void Fill(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels);
};

// Face position conversions between pixels of a `width` x `height` image
// and the record's coordinates (-1..1, y up).
float NormalisedX(float x, uint32_t width);
float NormalisedY(float y, uint32_t height);
// The pixel rectangle (left, top, right, bottom) of a face's normalised
// rectangle: a rectangle on the image's border gives 0 and the full width
// or height.
void PixelRectangle(const DLibFaceRecord& face, uint32_t width, uint32_t height, int32_t (&out)[4]);
// A detection's record: the pixel rectangle, the same rectangle normalised,
// valid, no landmarks.
DLibFaceRecord FaceFromPixelRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t width,
                                      uint32_t height);

// What the workers ask of a detector.
class DLibBaseDetector
{
public:
    virtual ~DLibBaseDetector() = default;
    // Prepares the detector; false when its models cannot be read.
    virtual bool Load() = 0;
    // Fits landmarks in the slot's image to the face's rectangle; answers
    // the number of points stored into the face.
    virtual int32_t PredictLandmarks(const DLibImageSlot& slot, DLibFaceRecord& face) = 0;
    // Appends a record for every face found in the slot's image.
    virtual void Detect(const DLibImageSlot& slot, Array<DLibFaceRecord>& faces) = 0;
};

} // namespace Halvenmark::Core
