#include "Core/System/DLibHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/System/DLibFaceDetector.h"
#include "Core/System/DLibDetectorThread.h"
#include "Core/System/DLibTrackingThread.h"
#include "Core/System/SyncEvent.h"
#include "TestSupport/GeneratedLandmarkModel.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

// The threads of this process, counted from the system's task list.
size_t ProcessThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The thread count once it has fallen to `expected`, or what it still is
// after ten seconds. A joined thread may stay listed for a moment: the join
// returns when the thread has stopped running the process's code, a little
// before the system takes it off the process's list. A thread never joined
// keeps running and never leaves it.
size_t ThreadCountSettlingAt(size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t count = ProcessThreadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
        count = ProcessThreadCount();
    }
    return count;
}

// A black 32-bit frame.
std::vector<uint32_t> BlankFrame(uint32_t width, uint32_t height)
{
    return std::vector<uint32_t>(size_t(width) * height, 0xFF000000u);
}

// A black frame with a white box from (left, top) up to, not including,
// (right, bottom).
std::vector<uint32_t> BoxFrame(uint32_t width, uint32_t height, uint32_t left, uint32_t top, uint32_t right,
                               uint32_t bottom)
{
    std::vector<uint32_t> frame = BlankFrame(width, height);
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x)
            frame[size_t(y) * width + x] = 0xFFFFFFFFu;
    return frame;
}

// Finds one "face": the box around the image's lit pixels, if any, in the
// record's layout. Counts its calls.
class LitBoxDetector : public DLibBaseDetector
{
public:
    bool Load() override { return true; }
    int32_t PredictLandmarks(const DLibImageSlot&, DLibFaceRecord&) override { return 0; }
    void Detect(const DLibImageSlot& slot, Array<DLibFaceRecord>& faces) override
    {
        ++m_detections;
        long box[4] = {slot.m_image.nc(), slot.m_image.nr(), -1, -1};
        for (long y = 0; y < slot.m_image.nr(); ++y)
            for (long x = 0; x < slot.m_image.nc(); ++x)
                if (slot.m_image[y][x].red != 0)
                {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x + 1);
                    box[3] = std::max(box[3], y + 1);
                }
        if (box[2] < 0)
            return;
        faces.Add(FaceFromPixelRectangle(int32_t(box[0]), int32_t(box[1]), int32_t(box[2]), int32_t(box[3]),
                                         slot.m_width, slot.m_height));
    }
    std::atomic<int32_t> m_detections{0};
};

// A detector whose detections wait until the test opens its gate, so the
// test knows the worker is busy.
class GatedDetector : public LitBoxDetector
{
public:
    void Detect(const DLibImageSlot& slot, Array<DLibFaceRecord>& faces) override
    {
        m_entered.Set();
        (void)m_gate.Wait(true);
        LitBoxDetector::Detect(slot, faces);
    }
    SyncEvent m_entered{true};
    SyncEvent m_gate{true};
};

// Stops and joins a worker the test started.
template <typename WorkerThread>
struct StartedWorker
{
    explicit StartedWorker(DLibBaseDetector* detector) : thread(detector) { EXPECT_TRUE(thread.Start()); }
    ~StartedWorker()
    {
        (void)thread.RequestStop();
        (void)thread.WaitForExit();
    }
    WorkerThread thread;
};

// Waits for the worker's running detection and answers its published faces.
Array<DLibFaceRecord> Collect(DLibDetectorThread& thread)
{
    thread.WaitForResult();
    Array<DLibFaceRecord> faces;
    thread.CopyDetections(faces);
    return faces;
}

// The small landmark model, trained once for the programme.
const std::string& LandmarkModel()
{
    static const std::string model = TestSupport::TrainLandmarkModel();
    return model;
}

DLibModel ModelInMemory(const std::string& bytes, std::string path = {})
{
    DLibModel model;
    model.m_path = std::move(path);
    model.m_data = bytes.data();
    model.m_size = bytes.size();
    return model;
}

TEST(DLibImageSlotTest, PixelWordsBecomeRedGreenBlueAcrossPaddedRows)
{
    // Two rows of three pixels, rows 16 bytes apart; the padding word must
    // never be read as a pixel.
    const uint32_t words[8] = {0x00AABBCCu, 0xFF102030u, 0x00000001u, 0xDEADBEEFu,
                               0x12345678u, 0x00FF0000u, 0x0000FF00u, 0xDEADBEEFu};
    DLibImageSlot slot;
    slot.Fill(3, 2, 16, words);
    ASSERT_EQ(slot.m_image.nr(), 2);
    ASSERT_EQ(slot.m_image.nc(), 3);
    EXPECT_EQ(slot.m_width, 3u);
    EXPECT_EQ(slot.m_height, 2u);
    struct Case
    {
        long row, column;
        uint8_t red, green, blue;
    };
    for (const Case c : {Case{0, 0, 0xAA, 0xBB, 0xCC}, Case{0, 1, 0x10, 0x20, 0x30}, Case{0, 2, 0x00, 0x00, 0x01},
                         Case{1, 0, 0x34, 0x56, 0x78}, Case{1, 1, 0xFF, 0x00, 0x00}, Case{1, 2, 0x00, 0xFF, 0x00}})
    {
        const dlib::rgb_pixel& p = slot.m_image[c.row][c.column];
        EXPECT_EQ(p.red, c.red) << c.row << "," << c.column;
        EXPECT_EQ(p.green, c.green) << c.row << "," << c.column;
        EXPECT_EQ(p.blue, c.blue) << c.row << "," << c.column;
    }
}

TEST(DLibImageSlotTest, TheImageIsReshapedOnlyWhenTheFrameShapeChanges)
{
    struct Case
    {
        uint32_t width, height;
        uint32_t reallocations;
    };
    DLibImageSlot slot;
    // A frame turned on its side keeps the pixel count but not the shape.
    for (const Case c : {Case{8, 4, 1}, Case{8, 4, 1}, Case{4, 8, 2}, Case{4, 8, 2}, Case{5, 5, 3}, Case{8, 4, 4}})
    {
        std::vector<uint32_t> frame(size_t(c.width) * c.height);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint32_t(i);
        slot.Fill(c.width, c.height, c.width * 4, frame.data());
        ASSERT_EQ(slot.m_image.nr(), long(c.height));
        ASSERT_EQ(slot.m_image.nc(), long(c.width));
        EXPECT_EQ(slot.m_reallocations, c.reallocations) << c.width << "x" << c.height;
        const uint32_t last = uint32_t(frame.size() - 1);
        EXPECT_EQ(slot.m_image[long(c.height) - 1][long(c.width) - 1].blue, uint8_t(last));
    }
}

TEST(DLibCoordinatesTest, PixelsMapToTheUnitSquareWithYUpAndBordersMapBack)
{
    struct Case
    {
        float pixel;
        uint32_t size;
        float x, y;
    };
    for (const Case c : {Case{0.0f, 320, -1.0f, 1.0f}, Case{320.0f, 320, 1.0f, -1.0f}, Case{160.0f, 320, 0.0f, 0.0f},
                         Case{45.0f, 180, -0.5f, 0.5f}, Case{135.0f, 180, 0.5f, -0.5f}})
    {
        EXPECT_FLOAT_EQ(NormalisedX(c.pixel, c.size), c.x) << c.pixel << "/" << c.size;
        EXPECT_FLOAT_EQ(NormalisedY(c.pixel, c.size), c.y) << c.pixel << "/" << c.size;
    }

    struct RectangleCase
    {
        float rectangle[4];
        int32_t pixels[4];
    };
    const RectangleCase cases[] = {
        {{-1.0f, 1.0f, 1.0f, -1.0f}, {0, 0, 320, 180}},
        {{-0.5f, 0.5f, 0.5f, -0.5f}, {80, 45, 240, 135}},
        {{NormalisedX(33.0f, 320), NormalisedY(17.0f, 180), NormalisedX(301.0f, 320), NormalisedY(179.0f, 180)},
         {33, 17, 301, 179}},
    };
    for (const RectangleCase& c : cases)
    {
        DLibFaceRecord face;
        std::memcpy(face.m_rectangle, c.rectangle, sizeof(face.m_rectangle));
        int32_t pixels[4] = {};
        PixelRectangle(face, 320, 180, pixels);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(pixels[i], c.pixels[i]) << c.rectangle[0] << " side " << i;

        // A detection's record holds both forms, and its normalised
        // rectangle leads back to its pixels.
        const DLibFaceRecord found =
            FaceFromPixelRectangle(c.pixels[0], c.pixels[1], c.pixels[2], c.pixels[3], 320, 180);
        EXPECT_EQ(found.m_valid, 1);
        int32_t back[4] = {};
        PixelRectangle(found, 320, 180, back);
        for (int32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(found.m_pixelRectangle[i], c.pixels[i]) << c.rectangle[0] << " side " << i;
            EXPECT_FLOAT_EQ(found.m_rectangle[i], c.rectangle[i]) << c.rectangle[0] << " side " << i;
            EXPECT_EQ(back[i], c.pixels[i]) << c.rectangle[0] << " side " << i;
        }
        EXPECT_EQ(found.m_landmarks[0], Vector2());
    }
}

TEST(DLibDetectorThreadTest, ResultsArriveOneSubmissionLateAndABlankImageReplacesThem)
{
    LitBoxDetector detector;
    StartedWorker<DLibDetectorThread> worker(&detector);
    DLibDetectorThread& thread = worker.thread;

    // The first result waits for a second image: nothing is busy, so the
    // wait returns at once, and the image stays unprocessed.
    const std::vector<uint32_t> box = BoxFrame(40, 20, 10, 5, 30, 15);
    thread.SubmitImage(40, 20, 40 * 4, box.data());
    EXPECT_EQ(Collect(thread).GetCount(), 0);
    EXPECT_TRUE(thread.PollResult());
    EXPECT_TRUE(thread.GetSlot(0).m_hasImage);
    EXPECT_EQ(thread.GetSlotIndex(), 1);

    const std::vector<uint32_t> blank = BlankFrame(40, 20);
    thread.SubmitImage(40, 20, 40 * 4, blank.data());
    const Array<DLibFaceRecord> faces = Collect(thread);
    ASSERT_EQ(faces.GetCount(), 1);
    EXPECT_EQ(detector.m_detections.load(), 1);
    const int32_t expected[4] = {10, 5, 30, 15};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(faces[0].m_pixelRectangle[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(faces[0].m_rectangle[0], -0.5f);
    EXPECT_FLOAT_EQ(faces[0].m_rectangle[1], 0.5f);
    EXPECT_EQ(faces[0].m_valid, 1);
    EXPECT_FALSE(thread.GetSlot(0).m_hasImage);

    // The blank image's result replaces the box's.
    thread.SubmitImage(40, 20, 40 * 4, blank.data());
    EXPECT_EQ(Collect(thread).GetCount(), 0);
    EXPECT_EQ(detector.m_detections.load(), 2);
}

TEST(DLibDetectorThreadTest, ACollectionRightAfterASubmissionWaitsForThePreviousImage)
{
    GatedDetector detector;
    StartedWorker<DLibDetectorThread> worker(&detector);
    DLibDetectorThread& thread = worker.thread;
    const std::vector<uint32_t> box = BoxFrame(40, 20, 0, 0, 40, 20);
    const std::vector<uint32_t> blank = BlankFrame(40, 20);
    thread.SubmitImage(40, 20, 40 * 4, box.data());
    thread.WaitForResult();
    // From the second submission on the box image counts as busy, even
    // before the worker has looked at it.
    thread.SubmitImage(40, 20, 40 * 4, blank.data());
    EXPECT_FALSE(thread.PollResult());
    (void)detector.m_entered.Wait(true);
    EXPECT_FALSE(thread.PollResult());
    detector.m_gate.Set();
    const Array<DLibFaceRecord> faces = Collect(thread);
    EXPECT_TRUE(thread.PollResult());
    ASSERT_EQ(faces.GetCount(), 1);
    EXPECT_EQ(faces[0].m_pixelRectangle[2], 40);
}

TEST(DLibDetectorThreadTest, ASizeChangeReshapesTheSubmittedSlotBeforeItsConversion)
{
    LitBoxDetector detector;
    StartedWorker<DLibDetectorThread> worker(&detector);
    DLibDetectorThread& thread = worker.thread;
    struct Case
    {
        uint32_t width, height;
    };
    const Case frames[] = {{32, 16}, {32, 16}, {32, 16}, {16, 32}, {16, 32}, {24, 24}};
    uint32_t reallocations[2] = {};
    for (size_t n = 0; n < std::size(frames); ++n)
    {
        const Case c = frames[n];
        // The lit pixel is the last of the frame: a slot still of the old
        // shape could not hold it where it belongs.
        std::vector<uint32_t> frame = BlankFrame(c.width, c.height);
        frame.back() = 0xFFFFFFFFu;
        thread.WaitForResult();
        const int32_t index = thread.GetSlotIndex();
        const DLibImageSlot& slot = thread.GetSlot(index);
        const bool reshaped = slot.m_image.nr() != long(c.height) || slot.m_image.nc() != long(c.width);
        thread.SubmitImage(c.width, c.height, c.width * 4, frame.data());
        reallocations[index] += reshaped ? 1 : 0;
        EXPECT_EQ(slot.m_reallocations, reallocations[index]) << n;
        EXPECT_EQ(slot.m_image.nr(), long(c.height)) << n;
        EXPECT_EQ(slot.m_image.nc(), long(c.width)) << n;
        EXPECT_EQ(slot.m_image[long(c.height) - 1][long(c.width) - 1].red, 0xFF) << n;
        if (n > 0)
        {
            // The previous frame's single lit pixel is its bottom-right one.
            const Array<DLibFaceRecord> faces = Collect(thread);
            ASSERT_EQ(faces.GetCount(), 1) << n;
            EXPECT_EQ(faces[0].m_pixelRectangle[2], int32_t(frames[n - 1].width)) << n;
            EXPECT_EQ(faces[0].m_pixelRectangle[3], int32_t(frames[n - 1].height)) << n;
        }
    }
    // Each slot took each new shape once.
    EXPECT_EQ(thread.GetSlot(0).m_reallocations + thread.GetSlot(1).m_reallocations, 5u);
}

// The record of a face around the pattern, in a 64 x 64 image.
DLibFaceRecord FaceAround(const TestSupport::LandmarkPattern& pattern)
{
    const dlib::rectangle& r = pattern.rectangle;
    return FaceFromPixelRectangle(int32_t(r.left()), int32_t(r.top()), int32_t(r.right()), int32_t(r.bottom()), 64,
                                  64);
}

class DLibLandmarkTest : public ::testing::Test
{
protected:
    // A 64 x 64 frame with the generated pattern of `index` drawn in it.
    static std::vector<uint32_t> PatternFrame(const TestSupport::LandmarkPattern& pattern)
    {
        std::vector<uint32_t> frame = BlankFrame(64, 64);
        TestSupport::DrawLandmarkPattern(pattern, frame, 64, 64);
        return frame;
    }
};

TEST_F(DLibLandmarkTest, TheTrainedPredictorStoresAll68PointsInsideTheFace)
{
    const std::string& bytes = LandmarkModel();
    DLibFaceDetector detector(bytes.data(), bytes.size());
    ASSERT_TRUE(detector.Load());
    EXPECT_EQ(detector.GetPredictorPartCount(), 68u);

    const TestSupport::LandmarkPattern pattern = TestSupport::TrainingPattern(3);
    const std::vector<uint32_t> frame = PatternFrame(pattern);
    DLibImageSlot slot;
    slot.Fill(64, 64, 64 * 4, frame.data());
    DLibFaceRecord face = FaceAround(pattern);
    face.m_valid = 0;
    ASSERT_EQ(detector.PredictLandmarks(slot, face), 68);
    EXPECT_EQ(face.m_valid, 1);
    // The fit lands near the drawn dots, in the record's coordinates.
    double error = 0.0;
    for (int32_t i = 0; i < 68; ++i)
    {
        const float x = NormalisedX(float(pattern.points[size_t(i)].x()), 64);
        const float y = NormalisedY(float(pattern.points[size_t(i)].y()), 64);
        EXPECT_GE(face.m_landmarks[i].x, -1.0f) << i;
        EXPECT_LE(face.m_landmarks[i].x, 1.0f) << i;
        error += std::hypot(face.m_landmarks[i].x - x, face.m_landmarks[i].y - y);
    }
    EXPECT_LT(error / 68.0, 0.1);
}

TEST_F(DLibLandmarkTest, APredictorWithoutPointsLeavesTheFaceInvalidAndItsPointsAsTheyWere)
{
    std::ostringstream empty;
    dlib::serialize(dlib::shape_predictor(), empty);
    const std::string bytes = empty.str();
    DLibFaceDetector detector(bytes.data(), bytes.size());
    ASSERT_TRUE(detector.Load());

    const TestSupport::LandmarkPattern pattern = TestSupport::TrainingPattern(0);
    const std::vector<uint32_t> frame = PatternFrame(pattern);
    DLibImageSlot slot;
    slot.Fill(64, 64, 64 * 4, frame.data());
    DLibFaceRecord face = FaceAround(pattern);
    for (int32_t i = 0; i < 68; ++i)
        face.m_landmarks[i] = Vector2(0.01f * float(i), -0.5f);
    const DLibFaceRecord before = face;
    EXPECT_EQ(detector.PredictLandmarks(slot, face), 0);
    EXPECT_EQ(face.m_valid, 0);
    for (int32_t i = 0; i < 68; ++i)
        EXPECT_EQ(face.m_landmarks[i], before.m_landmarks[i]) << i;
}

TEST(DLibHandlerTest, InitialiseNeedsAnExistingFileWhenAPathIsGiven)
{
    const std::string& bytes = LandmarkModel();
    TestSupport::TempFolder folder;
    const std::string file = folder.Write("landmarks.dat", bytes);
    struct Case
    {
        const char* name;
        DLibModel model;
        bool loads;
    };
    const std::string garbage = "not a landmark model";
    const Case cases[] = {
        {"missing file with data", ModelInMemory(bytes, folder / "missing.dat"), false},
        {"data without a path", ModelInMemory(bytes), true},
        {"file without data", DLibModel{file, nullptr, 0}, true},
        {"unreadable data", ModelInMemory(garbage), false},
    };
    for (const Case& c : cases)
    {
        TestSupport::ReportCapture reports;
        Ref<DLibHandler> handler(new DLibHandler, AdoptRef);
        EXPECT_EQ(handler->Initialise(c.model), c.loads) << c.name;
        EXPECT_EQ(handler->GetDetectorThread() != nullptr, c.loads) << c.name;
        EXPECT_EQ(handler->GetTrackingThread() != nullptr, c.loads) << c.name;
        if (c.loads)
        {
            EXPECT_TRUE(handler->GetDetectorThread()->IsStarted()) << c.name;
            EXPECT_TRUE(handler->GetTrackingThread()->IsStarted()) << c.name;
            // Once prepared, a second call keeps the detector.
            EXPECT_TRUE(handler->Initialise(DLibModel{folder / "missing.dat", nullptr, 0})) << c.name;
        }
        else
        {
            // A handler that failed takes no frames.
            const uint32_t pixel = 0;
            EXPECT_FALSE(handler->SubmitDetectionImage(1, 1, 4, &pixel)) << c.name;
            EXPECT_FALSE(handler->CollectDetections(true)) << c.name;
            EXPECT_FALSE(handler->SubmitTrackingImage(1, 1, 4, &pixel, DLibFaceRecord())) << c.name;
        }
    }
}

TEST(DLibHandlerTest, TheFirstCollectionAnswersAtOnceAndResultsFollowTheSecondSubmission)
{
    Ref<DLibHandler> handler(new DLibHandler, AdoptRef);
    ASSERT_TRUE(handler->Initialise(ModelInMemory(LandmarkModel())));
    const DLibDetectorThread* detector = handler->GetDetectorThread();
    // A stale face, to see the list replaced.
    handler->m_faces.Add(DLibFaceRecord());

    const std::vector<uint32_t> blank = BlankFrame(96, 64);
    ASSERT_TRUE(handler->SubmitDetectionImage(96, 64, 96 * 4, blank.data()));
    EXPECT_EQ(handler->m_faces.GetCount(), 0);
    ASSERT_TRUE(handler->CollectDetections(true));
    EXPECT_EQ(handler->m_faces.GetCount(), 0);
    EXPECT_TRUE(detector->GetSlot(0).m_hasImage);
    EXPECT_TRUE(handler->CollectDetections(false));

    ASSERT_TRUE(handler->SubmitDetectionImage(96, 64, 96 * 4, blank.data()));
    ASSERT_TRUE(handler->CollectDetections(true));
    EXPECT_FALSE(detector->GetSlot(0).m_hasImage);
    EXPECT_TRUE(detector->GetSlot(1).m_hasImage);
    // A blank image holds no face.
    EXPECT_EQ(handler->m_faces.GetCount(), 0);
}

TEST(DLibHandlerTest, TrackingFitsTheFaceSubmittedWithTheNextImage)
{
    Ref<DLibHandler> handler(new DLibHandler, AdoptRef);
    ASSERT_TRUE(handler->Initialise(ModelInMemory(LandmarkModel())));
    const TestSupport::LandmarkPattern pattern = TestSupport::TrainingPattern(5);
    std::vector<uint32_t> frame = BlankFrame(64, 64);
    TestSupport::DrawLandmarkPattern(pattern, frame, 64, 64);
    const DLibFaceRecord face = FaceAround(pattern);

    ASSERT_TRUE(handler->SubmitTrackingImage(64, 64, 64 * 4, frame.data(), face));
    handler->CollectTracking();
    EXPECT_EQ(handler->m_trackedFace.m_valid, 0);

    ASSERT_TRUE(handler->SubmitTrackingImage(64, 64, 64 * 4, frame.data(), face));
    handler->CollectTracking();
    EXPECT_EQ(handler->m_trackedFace.m_valid, 1);
    size_t moved = 0;
    for (const Vector2& point : handler->m_trackedFace.m_landmarks)
        moved += point == Vector2() ? 0 : 1;
    EXPECT_EQ(moved, 68u);
}

TEST(DLibHandlerTest, DestroyingTheHandlerStopsAndJoinsBothWorkers)
{
    const size_t before = ProcessThreadCount();
    {
        Ref<DLibHandler> handler(new DLibHandler, AdoptRef);
        ASSERT_TRUE(handler->Initialise(ModelInMemory(LandmarkModel())));
        EXPECT_EQ(ProcessThreadCount(), before + 2);
        // Both workers hold an image when the handler goes: one being
        // worked on, one waiting.
        const std::vector<uint32_t> blank = BlankFrame(96, 64);
        for (int32_t i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(handler->SubmitDetectionImage(96, 64, 96 * 4, blank.data()));
            ASSERT_TRUE(handler->SubmitTrackingImage(96, 64, 96 * 4, blank.data(), DLibFaceRecord()));
        }
    }
    EXPECT_EQ(ThreadCountSettlingAt(before), before);
}

} // namespace
} // namespace Halvenmark::Core
