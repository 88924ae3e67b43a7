#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/RefCounter.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {

// One face as the face handler and its callers exchange it, copied whole
// between threads. Positions are normalised device coordinates of the
// analysed image: x = 2 * pixel x / width - 1, y = -(2 * pixel y / height - 1)
// (y up). An empty record has every field 0.
struct DLibFaceRecord
{
    static constexpr int32_t kLandmarkCount = 68;

    Vector2 m_landmarks[kLandmarkCount];
    // Left, top, right, bottom in the same coordinates.
    float m_rectangle[4] = {};
    // Left, top, right, bottom in pixels of the detection image.
    int32_t m_pixelRectangle[4] = {};
    // 1 when the record holds a detection or a landmark fit.
    int32_t m_valid = 0;
};
static_assert(sizeof(DLibFaceRecord) == 68 * 8 + 16 + 16 + 4, "the face record is exchanged as a fixed layout");

// Where the landmark model comes from: a file, or bytes held in memory
// (the data wins when both are given).
struct DLibModel
{
    std::string m_path;
    const void* m_data = nullptr;
    uint64_t m_size = 0;
};

class DLibBaseDetector;
class DLibDetectorThread;
class DLibTrackingThread;

// Finds faces in frames and fits 68 landmarks to one of them, off the
// render thread. Callers alternate submissions and collections: a detection
// frame with `SubmitDetectionImage`, its faces with `CollectDetections`, a
// tracking frame with one face with `SubmitTrackingImage`, its landmarks
// with `CollectTracking`; the results are read from `m_faces` and
// `m_trackedFace`.
//
// Detection and landmark fitting each run on a worker of their own, which
// works on the image submitted before the latest: results arrive one
// submission late, the first after the second submission. A caller submits
// again only once it has collected, so a worker's image is never written
// while it is read.
class DLibHandler : public RefCounter
{
public:
    DLibHandler();
    // Stops and joins the detector worker, then the tracking worker, and
    // drops the detector.
    ~DLibHandler() override;

    // Prepares the detector from the model and starts both workers; false
    // when it cannot, and the caller then drops the handler. A path that
    // names no file fails even when the model's bytes are given; without a
    // path the bytes are read, and a model with neither finds faces but fits
    // no landmarks.
    virtual bool Initialise(const DLibModel& model);
    // Takes the latest detections into `m_faces` and hands the frame
    // (32-bit pixels, red in bits 16-23, rows `rowPitch` bytes apart) to the
    // detector; false when the detector cannot take it.
    virtual bool SubmitDetectionImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels);
    // Copies the detector's latest faces into `m_faces`, waiting for a
    // running detection with `wait`; false when there is nothing new and
    // `wait` is off.
    virtual bool CollectDetections(bool wait);
    // Waits for the running landmark fit, then hands the frame and the face
    // to fit to the tracker.
    virtual bool SubmitTrackingImage(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                                     const DLibFaceRecord& face);
    // Waits for the running landmark fit and copies its face into
    // `m_trackedFace`.
    virtual void CollectTracking();

    // The workers, for the owner's checks; null before a successful
    // `Initialise`.
    const DLibDetectorThread* GetDetectorThread() const { return m_detectorThread.get(); }
    const DLibTrackingThread* GetTrackingThread() const { return m_trackingThread.get(); }

    Array<DLibFaceRecord> m_faces;
    DLibFaceRecord m_trackedFace;

private:
    std::unique_ptr<DLibDetectorThread> m_detectorThread;
    std::unique_ptr<DLibTrackingThread> m_trackingThread;
    std::unique_ptr<DLibBaseDetector> m_detector;
    // Which worker answers the collections: always the detector.
    int32_t m_threadSelector = 0;
};

} // namespace Halvenmark::Core
