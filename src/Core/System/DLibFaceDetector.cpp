/*
 * Finds faces and fits landmarks with dlib. Load comes first; Detect then stores rectangles as
 * normalised records, and PredictLandmarks scales a record's rectangle to its own slot's size, so
 * the two images may differ in size. Both can run at the same time on one instance, from two
 * workers, and each uses a dlib object of its own.
 */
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
        // The whole block becomes the read area and nothing refills it, so a model cut short hits
        // the end of the stream and fails to deserialize.
        setg(begin, begin, begin + size);
    }
};

} // namespace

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
        // Drops whatever a failed read left behind, so the predictor is empty again and reports 0
        // points.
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
    // Cleared before the points are counted, so a fit without points leaves the record invalid,
    // with its old landmarks still in place.
    face.m_valid = 0;
    // The record has room for 68 points: a larger model is cut to its first 68, and a 5-point
    // model leaves entries 5 to 67 at zero.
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
    // The 0.0 leaves the detector's own threshold unadjusted.
    const std::vector<dlib::rectangle> found = m_faceDetector(slot.m_image, 0.0);
    for (const dlib::rectangle& r : found)
        faces.Add(FaceFromPixelRectangle(int32_t(r.left()), int32_t(r.top()), int32_t(r.right()), int32_t(r.bottom()),
                                         slot.m_width, slot.m_height));
}

} // namespace Halvenmark::Core
