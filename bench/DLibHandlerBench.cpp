// Face detection and landmark fitting on 320 x 180 frames through the face
// handler (each frame submitted and collected, so both workers run one after
// the other, as the face tracker drives them), beside calling the face
// library directly on the same images on the calling thread: the same
// conversion into an RGB image made once, the frontal face detector, the
// shape predictor. The landmark model is the small one the tests train on
// generated landmark patterns. The handler's side reports how often its
// image slots were reshaped: once per slot for a run of one frame size.
#include "Base/Ref.h"
#include "Core/System/DLibFaceDetector.h"
#include "Core/System/DLibHandler.h"
#include "Core/System/DLibDetectorThread.h"
#include "Core/System/DLibTrackingThread.h"
#include "TestSupport/GeneratedLandmarkModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;
constexpr int32_t kFrames = 4;

const std::string& LandmarkModel()
{
    static const std::string model = TestSupport::TrainLandmarkModel();
    return model;
}

// A few frames with the landmark pattern drawn at different places, so that
// consecutive submissions differ.
const std::vector<std::vector<uint32_t>>& Frames()
{
    static const std::vector<std::vector<uint32_t>> frames = [] {
        std::vector<std::vector<uint32_t>> out;
        for (int32_t n = 0; n < kFrames; ++n)
        {
            std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    frame[size_t(y) * kWidth + x] = 0xFF000000u | ((x * 3u + uint32_t(n)) & 0x3Fu) << 16 |
                                                    ((y * 5u) & 0x3Fu) << 8 | ((x + y) & 0x3Fu);
            TestSupport::DrawLandmarkPattern(TestSupport::MakeLandmarkPattern(100 + 10 * n, 30, 120), frame,
                                             long(kWidth), long(kHeight));
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames;
}

Core::DLibFaceRecord FaceOfFrame(int32_t n)
{
    const TestSupport::LandmarkPattern pattern = TestSupport::MakeLandmarkPattern(100 + 10 * n, 30, 120);
    const dlib::rectangle& r = pattern.rectangle;
    return Core::FaceFromPixelRectangle(int32_t(r.left()), int32_t(r.top()), int32_t(r.right()), int32_t(r.bottom()),
                                        kWidth, kHeight);
}

Core::DLibModel Model()
{
    Core::DLibModel model;
    model.m_data = LandmarkModel().data();
    model.m_size = LandmarkModel().size();
    return model;
}

// A handler with the small landmark model; null (and the benchmark
// skipped) when it does not initialise.
Core::Ref<Core::DLibHandler> MakeHandler(benchmark::State& state)
{
    Core::Ref<Core::DLibHandler> handler(new Core::DLibHandler, Core::AdoptRef);
    if (handler->Initialise(Model()))
        return handler;
    state.SkipWithError("the handler did not initialise");
    return {};
}

dlib::shape_predictor LoadPredictor()
{
    dlib::shape_predictor predictor;
    std::istringstream in(LandmarkModel());
    dlib::deserialize(predictor, in);
    return predictor;
}

// The direct side's fit of frame `n`: convert, then predict.
void FitDirectly(const dlib::shape_predictor& predictor, Core::DLibImageSlot& slot, int32_t n)
{
    slot.Fill(kWidth, kHeight, kWidth * 4, Frames()[size_t(n)].data());
    int32_t pixels[4];
    Core::PixelRectangle(FaceOfFrame(n), kWidth, kHeight, pixels);
    const dlib::full_object_detection shape =
        predictor(slot.m_image, dlib::rectangle(pixels[0], pixels[1], pixels[2], pixels[3]));
    benchmark::DoNotOptimize(shape.part(0).x());
}

uint32_t SlotReallocations(const Core::DLibWorkerThread& thread)
{
    return thread.GetSlot(0).m_reallocations + thread.GetSlot(1).m_reallocations;
}

// What one iteration runs on a frame.
enum Steps : uint32_t
{
    kDetect = 1,
    kFit = 2,
};

// Submits and collects each frame through the handler; the workers run one
// after the other, as the face tracker drives them.
void RunHandler(benchmark::State& state, uint32_t steps)
{
    const Core::Ref<Core::DLibHandler> handler = MakeHandler(state);
    if (!handler)
        return;
    int32_t n = 0;
    for (auto _ : state)
    {
        const uint32_t* frame = Frames()[size_t(n)].data();
        if (steps & kDetect)
        {
            handler->SubmitDetectionImage(kWidth, kHeight, kWidth * 4, frame);
            handler->CollectDetections(true);
            benchmark::DoNotOptimize(handler->m_faces.GetCount());
        }
        if (steps & kFit)
        {
            handler->SubmitTrackingImage(kWidth, kHeight, kWidth * 4, frame, FaceOfFrame(n));
            handler->CollectTracking();
            benchmark::DoNotOptimize(handler->m_trackedFace.m_landmarks[0].x);
        }
        n = (n + 1) % kFrames;
    }
    uint32_t reallocations = 0;
    if (steps & kDetect)
        reallocations += SlotReallocations(*handler->GetDetectorThread());
    if (steps & kFit)
        reallocations += SlotReallocations(*handler->GetTrackingThread());
    state.counters["slot_reallocations"] = double(reallocations);
}

// The same steps on the calling thread, each converting the frame first as
// a worker does.
void RunDirect(benchmark::State& state, uint32_t steps)
{
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const dlib::shape_predictor predictor = LoadPredictor();
    Core::DLibImageSlot slot;
    int32_t n = 0;
    for (auto _ : state)
    {
        if (steps & kDetect)
        {
            slot.Fill(kWidth, kHeight, kWidth * 4, Frames()[size_t(n)].data());
            const std::vector<dlib::rectangle> found = detector(slot.m_image, 0.0);
            benchmark::DoNotOptimize(found.size());
        }
        if (steps & kFit)
            FitDirectly(predictor, slot, n);
        n = (n + 1) % kFrames;
    }
}

BENCHMARK_CAPTURE(RunHandler, Detect, uint32_t(kDetect))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunDirect, Detect, uint32_t(kDetect))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunHandler, Fit, uint32_t(kFit))->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDirect, Fit, uint32_t(kFit))->UseRealTime()->Unit(benchmark::kMicrosecond);
// Detection and fitting of one frame each, as the face tracker runs them.
BENCHMARK_CAPTURE(RunHandler, DetectAndFit, uint32_t(kDetect | kFit))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunDirect, DetectAndFit, uint32_t(kDetect | kFit))->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
