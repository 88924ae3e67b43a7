#include "Core/System/DLibFaceDetector.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <utility>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// Reads bytes held in memory as a stream, without copying them.
class MemoryBuffer : public std::streambuf
{
public:
    MemoryBuffer(const void* data, uint64_t size)
    {
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
};

} // namespace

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
    return -(y / float(height) * 2.0f - 1.0f);
}

void PixelRectangle(const DLibFaceRecord& face, uint32_t width, uint32_t height, int32_t (&out)[4])
{
    const float w = float(width);
    const float h = float(height);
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

DLibFaceDetector::DLibFaceDetector(std::string path) : m_modelPath(std::move(path))
{
}

DLibFaceDetector::DLibFaceDetector(const void* data, uint64_t size) : m_modelData(data), m_modelSize(size)
{
}

DLibFaceDetector::~DLibFaceDetector() = default;

bool DLibFaceDetector::Load()
{
    // The library reports unreadable models by throwing; here they fail the
    // load.
    try
    {
        m_faceDetector = dlib::get_frontal_face_detector();
        if (m_modelData)
        {
            MemoryBuffer buffer(m_modelData, m_modelSize);
            std::istream in(&buffer);
            dlib::deserialize(m_shapePredictor, in);
        }
        else if (!m_modelPath.empty())
        {
            std::ifstream in(m_modelPath, std::ios::binary);
            if (!in)
            {
                HM_ERROR() << "DLibFaceDetector: unable to open the landmark model " << m_modelPath;
                return false;
            }
            dlib::deserialize(m_shapePredictor, in);
        }
    }
    catch (const std::exception& error)
    {
        HM_ERROR() << "DLibFaceDetector: deserialize failed: " << error.what();
        m_shapePredictor = dlib::shape_predictor();
        return false;
    }
    return true;
}

int32_t DLibFaceDetector::PredictLandmarks(const DLibImageSlot& slot, DLibFaceRecord& face)
{
    int32_t pixels[4];
    PixelRectangle(face, slot.m_width, slot.m_height, pixels);
    const dlib::full_object_detection shape =
        m_shapePredictor(slot.m_image, dlib::rectangle(pixels[0], pixels[1], pixels[2], pixels[3]));
    face.m_valid = 0;
    const int32_t parts = int32_t(std::min<unsigned long>(shape.num_parts(), DLibFaceRecord::kLandmarkCount));
    if (parts == 0)
        return 0;
    for (Vector2& point : face.m_landmarks)
        point = Vector2();
    for (int32_t i = 0; i < parts; ++i)
    {
        const dlib::point& at = shape.part(static_cast<unsigned long>(i));
        face.m_landmarks[i] = Vector2(NormalisedX(float(at.x()), slot.m_width), NormalisedY(float(at.y()), slot.m_height));
    }
    face.m_valid = 1;
    return parts;
}

void DLibFaceDetector::Detect(const DLibImageSlot& slot, Array<DLibFaceRecord>& faces)
{
    const std::vector<dlib::rectangle> found = m_faceDetector(slot.m_image, 0.0);
    for (const dlib::rectangle& r : found)
        faces.Add(FaceFromPixelRectangle(int32_t(r.left()), int32_t(r.top()), int32_t(r.right()), int32_t(r.bottom()),
                                         slot.m_width, slot.m_height));
}

} // namespace Halvenmark::Core
