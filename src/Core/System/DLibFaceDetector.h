#pragma once

#include <cstdint>
#include <string>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>

#include "Core/System/DLibBaseDetector.h"

namespace Halvenmark::Core {

// The library's frontal face detector, with its built-in model, and its
// 68-point shape predictor, read from a model file or from bytes in memory.
class DLibFaceDetector : public DLibBaseDetector
{
public:
    // A landmark model read from the file at `path`; an empty path leaves
    // the predictor empty (it fits no points).
    explicit DLibFaceDetector(std::string path);
    // A landmark model read from `size` bytes at `data`, which the caller
    // keeps alive until `Load` has answered.
    DLibFaceDetector(const void* data, uint64_t size);
    ~DLibFaceDetector() override;

    bool Load() override;
    int32_t PredictLandmarks(const DLibImageSlot& slot, DLibFaceRecord& face) override;
    void Detect(const DLibImageSlot& slot, Array<DLibFaceRecord>& faces) override;

    // The number of points the loaded predictor fits (0 for an empty one).
    uint32_t GetPredictorPartCount() const { return uint32_t(m_shapePredictor.num_parts()); }

private:
    dlib::frontal_face_detector m_faceDetector;
    dlib::shape_predictor m_shapePredictor;
    std::string m_modelPath;
    const void* m_modelData = nullptr;
    uint64_t m_modelSize = 0;
};

} // namespace Halvenmark::Core
