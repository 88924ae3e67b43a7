/*
 * Tracks one face in a video stream and publishes its features as envelope outputs. On due frames
 * Process copies the input into CPU-readable textures and submits them to a face handler shared
 * between trackers; SynchroniseDetector, run from the update calls, collects the detected faces.
 * UpdateFaceData turns the tracked landmarks into outputs, either at that collection or, with low
 * latency, straight after the submit. The picture that leaves the node is held back by two tracked
 * frames, with the mask and rectangles drawn over it.
 */
#include "Fwd/Video/VideoFaceTrackerNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Math/Colour.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// The one handler all trackers of a device share; the last to let go ends it.
constexpr const char* kFaceHandlerKey = "VideoFaceTracker/Handler";

// A function-local static is built on first use, so SetHandlerFactory works at any point of
// start-up. While it is empty, AcquireHandler makes a plain Core::DLibHandler.
VideoFaceTrackerNode::HandlerFactory& FaceHandlerFactory()
{
    static VideoFaceTrackerNode::HandlerFactory factory;
    return factory;
}

// Landmark ranges whose mean gives a feature's position (first, last).
constexpr int32_t kLeftEyeLandmarks[2] = {36, 41};
// Both ends are included: 42 to 47 is six landmarks.
constexpr int32_t kRightEyeLandmarks[2] = {42, 47};
constexpr int32_t kMouthLandmarks[2] = {60, 67};
constexpr int32_t kNoseLandmarks[2] = {30, 34};
constexpr int32_t kChinLandmarks[2] = {7, 9};
// The eyelid and lip landmarks whose gaps give the open amounts.
constexpr int32_t kLeftUpperLid = 38;
constexpr int32_t kLeftLowerLid = 40;
constexpr int32_t kRightUpperLid = 45;
constexpr int32_t kRightLowerLid = 47;
constexpr int32_t kUpperLip = 63;
constexpr int32_t kLowerLip = 67;
// An eye counts as closed up to this lid gap and fully open at 0.02 more.
constexpr float kFaceClosedLidGap = 0.04f;
// The inverse of the 0.02 range: a gap of 0.05 gives (0.05 - 0.04) * 50 = 0.5.
constexpr float kFaceLidGapScale = 50.0f;
// The mouth has no closed offset, so a lip gap of 0.1 gives 0.5 and 0.2 or more gives 1.
constexpr float kFaceMouthGapScale = 5.0f;

const Core::Colour kFaceRectangleColour(1.0f, 1.0f, 1.0f, 0.6f);
const Core::Colour kTrackedRectangleColour(1.0f, 0.5f, 0.5f, 0.8f);
// The swizzle code of a channel that reads zero.
constexpr int32_t kFaceZeroChannel = 6;

float SaturateFaceValue(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

Core::Vector2 LandmarkMean(const Core::DLibFaceRecord& face, const int32_t (&range)[2])
{
    Core::Vector2 sum;
    for (int32_t i = range[0]; i <= range[1]; ++i)
    {
        sum.x += face.m_landmarks[i].x;
        sum.y += face.m_landmarks[i].y;
    }
    const float count = float(range[1] - range[0] + 1);
    return Core::Vector2(sum.x / count, sum.y / count);
}

float LandmarkDistance(const Core::Vector2& a, const Core::Vector2& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The sort key of a face: its left edge, or the squared diagonal of its rectangle. Squares order
// the same way as lengths, so no root is taken. A rectangle from (0.2, 0.2) to (0.5, 0.6) gives
// 0.16 + 0.09 = 0.25.
float FaceKey(const Core::DLibFaceRecord& face, int32_t order)
{
    const float* r = face.m_rectangle;
    if (order == VideoFaceTrackerNode::kLeftMostFirst)
        return r[0];
    return (r[3] - r[1]) * (r[3] - r[1]) + (r[2] - r[0]) * (r[2] - r[0]);
}

// Copies into the list's block, which keeps its capacity from frame to
// frame.
void CopyFaceList(Core::Array<Core::DLibFaceRecord>& to, const Core::Array<Core::DLibFaceRecord>& from)
{
    // The two lists must be different objects, as clearing would otherwise empty the source as
    // well.
    to.Clear();
    for (int32_t i = 0; i < from.GetCount(); ++i)
        to.Add(from[i]);
}

// Copies the image into the read-back texture, made again when its shape
// differs; false when there is nothing to copy or no read-back.
bool CopyForFaceReadBack(Core::Ref<D3D11::Texture>& readBack, D3D11::Texture* image)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!image || !image->m_texture || !context)
        return false;
    const Platform::Gpu::Texture2DDesc& want = image->m_desc;
    // CopyResource needs both textures to have the same size and matching formats, so a staging
    // texture of another shape is dropped rather than reused.
    if (readBack && (readBack->m_desc.width != want.width || readBack->m_desc.height != want.height ||
                     readBack->m_desc.format != want.format))
        readBack = nullptr;
    if (!readBack)
    {
        auto made = Core::MakeRefAdopted(new D3D11::Texture);
        if (!made->CreateStaging(want.width, want.height, want.format))
            return false;
        // Stored only after creation succeeded; a failure leaves the reference null and the next
        // call tries again.
        readBack = made;
    }
    // This only queues the copy on the GPU. The pixels can be read once it has finished, which is
    // what mapping waits for.
    context->CopyResource(readBack->m_texture.Get(), image->m_texture.Get());
    return true;
}

// Maps the read-back (waiting for the GPU) and hands its pixels to
// `submit`; false when it cannot be mapped.
template <typename Submit>
bool WithMappedFaceReadBack(D3D11::Texture* readBack, Submit&& submit)
{
    D3D11::TextureMapping mapping;
    if (!readBack || !readBack->LockRead(0, mapping, true) || !mapping.data)
        return false;
    // The pixels are valid only until Unlock, so the callback has to finish with them or copy them
    // before it returns. Rows are rowPitch bytes apart, which can be more than the width needs.
    submit(readBack->m_desc.width, readBack->m_desc.height, mapping.rowPitch, mapping.data);
    readBack->Unlock(0);
    return true;
}

// Sets the stored and the current value together, so a reader of either sees the same result.
void SetFaceOutput(Scenegraph::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

} // namespace

// Affects handlers made from now on; one that is already shared stays in use.
void VideoFaceTrackerNode::SetHandlerFactory(HandlerFactory factory)
{
    FaceHandlerFactory() = std::move(factory);
}

// Only looks the handler up and passes no way to make one, unlike AcquireHandler.
Core::DLibHandler* VideoFaceTrackerNode::SharedHandler()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<Core::DLibHandler>(kFaceHandlerKey) : nullptr;
}

// The order here has to match the Output values, because UpdateFaceData writes the envelopes by
// index. Each Y must directly follow its X.
VideoFaceTrackerNode::VideoFaceTrackerNode()
    : m_outputs{Scenegraph::Envelope{"Face Found", 0.0f},
                Scenegraph::Envelope{"Left Eye Open Amount", 0.0f},
                Scenegraph::Envelope{"Right Eye Open Amount", 0.0f},
                Scenegraph::Envelope{"Mouth Open Amount", 0.0f},
                Scenegraph::Envelope{"Left Eye Position X", 0.0f},
                Scenegraph::Envelope{"Left Eye Position Y", 0.0f},
                Scenegraph::Envelope{"Right Eye Position X", 0.0f},
                Scenegraph::Envelope{"Right Eye Position Y", 0.0f},
                Scenegraph::Envelope{"Mouth Position X", 0.0f},
                Scenegraph::Envelope{"Mouth Position Y", 0.0f},
                Scenegraph::Envelope{"Nose Position X", 0.0f},
                Scenegraph::Envelope{"Nose Position Y", 0.0f},
                Scenegraph::Envelope{"Chin Position X", 0.0f},
                Scenegraph::Envelope{"Chin Position Y", 0.0f},
                Scenegraph::Envelope{"Eye Centre Position X", 0.0f},
                Scenegraph::Envelope{"Eye Centre Position Y", 0.0f},
                Scenegraph::Envelope{"Eye Separation", 0.0f},
                Scenegraph::Envelope{"Face Rotation Bank", 0.0f}}
{
}

VideoFaceTrackerNode::~VideoFaceTrackerNode()
{
    ReleaseHandler();
    for (int32_t i = 0; i < 2; ++i)
    {
        m_colourReadBack[i] = nullptr;
        m_detectionReadBack[i] = nullptr;
    }
    m_landmarkBuffer = nullptr;
    m_currentInput.Reset();
    m_previousInput.Reset();
}

// Called on each Process, and returns at once when a handler is held. Without a landmark model
// nothing is made, so tracking stays off until one is set.
void VideoFaceTrackerNode::AcquireHandler()
{
    if (m_handler || !m_landmarkModel)
        return;
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    // A handler that fails to initialise is not shared, so the next frame
    // tries again.
    m_handler = services->Shared<Core::DLibHandler>(kFaceHandlerKey, [this]() -> Core::DLibHandler* {
        const HandlerFactory& factory = FaceHandlerFactory();
        // The adopting constructor takes over the reference that the new object starts with. If
        // initialisation fails, the reference ends here and the object with it; on success Detach
        // hands it to the shared store.
        Core::Ref<Core::DLibHandler> made(factory ? factory() : new Core::DLibHandler, Core::AdoptRef);
        if (!made || !made->Initialise(*m_landmarkModel))
            return nullptr;
        return made.Detach();
    });
}

void VideoFaceTrackerNode::ReleaseHandler()
{
    m_handler.Reset();
}

void VideoFaceTrackerNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                           Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::UpdateHierarchy(parent, ctx, rm);
    SynchroniseDetector();
}

void VideoFaceTrackerNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    SynchroniseDetector();
}

// Takes the detected faces into the node's own list, because SubmitTracking sorts that list in
// place and the handler is shared with other trackers. The result of the collection is ignored
// here and the list is copied either way.
void VideoFaceTrackerNode::SynchroniseDetector()
{
    if (!m_handler)
        return;
    const ComputeProfileLabel label("FaceTrackingSyncDetector", this);
    (void)m_handler->CollectDetections(m_lowLatency != 0);
    CopyFaceList(m_faces, m_handler->m_faces);
    // With low latency SubmitTracking calls this itself, right after handing over the image.
    if (m_lowLatency == 0)
        UpdateFaceData();
}

// Sorts in ascending order so that the wanted face lands at index 0, the one that gets tracked.
// Left edges 0.6, 0.1, 0.4 become 0.1, 0.6, 0.4 in the first round and 0.1, 0.4, 0.6 in the
// second. Any other order value keeps the detector's order. The pairwise sort is quadratic, which
// is fine for a handful of faces.
void VideoFaceTrackerNode::OrderFaces(Core::Array<Core::DLibFaceRecord>& faces, int32_t order)
{
    if (order != kLeftMostFirst && order != kSmallestFirst)
        return;
    const int32_t count = faces.GetCount();
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (FaceKey(faces[i], order) > FaceKey(faces[j], order))
                std::swap(faces[i], faces[j]);
}

// Uploads the current landmarks as four floats each (x, y, 0, 1), so landmark 2 fills floats 8 to
// 11. The buffer is made on first use, and a failed creation is tried again on the next call.
void VideoFaceTrackerNode::WriteLandmarkBuffer()
{
    if (!m_landmarkBuffer)
    {
        auto made = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!made->Create(kLandmarkCount, kLandmarkElementBytes, true, false, nullptr))
            return;
        m_landmarkBuffer = made;
    }
    auto* out = static_cast<float*>(m_landmarkBuffer->Lock());
    if (!out)
        return;
    for (uint32_t i = 0; i < kLandmarkCount; ++i)
    {
        out[4 * i] = m_currentFace.m_landmarks[i].x;
        out[4 * i + 1] = m_currentFace.m_landmarks[i].y;
        out[4 * i + 2] = 0.0f;
        out[4 * i + 3] = 1.0f;
    }
    m_landmarkBuffer->Unlock();
}

// Starts from the values for "no face" and fills in the rest only when a face is tracked, so a
// lost face resets the outputs instead of freezing them.
void VideoFaceTrackerNode::UpdateFaceData()
{
    float values[kOutputCount] = {};
    // Without a face the separation reads 1 rather than 0, so dividing by it stays defined.
    values[kEyeSeparation] = 1.0f;
    if (m_handler)
    {
        m_handler->CollectTracking();
        m_currentFace = m_handler->m_trackedFace;
    }
    // A valid tracked face alone is not enough: with an empty detection list the last tracking
    // result is treated as gone.
    if (m_handler && m_currentFace.m_valid != 0 && m_faces.GetCount() > 0)
    {
        WriteLandmarkBuffer();
        // Runs from the oldest slot down, so each record is moved before it is overwritten. With
        // three slots holding A, B, C, a new D gives D, A, B.
        for (int32_t i = kHistoryLength - 1; i > 0; --i)
            m_history[i] = m_history[i - 1];
        m_history[0] = m_currentFace;
        values[kFaceFound] = 1.0f;
        FacialTrackingGeometryNode::Landmarks landmarks;
        std::copy(std::begin(m_currentFace.m_landmarks), std::end(m_currentFace.m_landmarks), landmarks.begin());
        (void)m_faceGeometry.UpdateLandmarks(landmarks);

        const Core::Vector2* p = m_currentFace.m_landmarks;
        values[kLeftEyeOpenAmount] =
            SaturateFaceValue((std::fabs(p[kLeftLowerLid].y - p[kLeftUpperLid].y) - kFaceClosedLidGap) * kFaceLidGapScale);
        values[kRightEyeOpenAmount] =
            SaturateFaceValue((std::fabs(p[kRightLowerLid].y - p[kRightUpperLid].y) - kFaceClosedLidGap) * kFaceLidGapScale);
        values[kMouthOpenAmount] = SaturateFaceValue(LandmarkDistance(p[kLowerLip], p[kUpperLip]) * kFaceMouthGapScale);

        const Core::Vector2 leftEye = LandmarkMean(m_currentFace, kLeftEyeLandmarks);
        const Core::Vector2 rightEye = LandmarkMean(m_currentFace, kRightEyeLandmarks);
        // Each pair names only the X output; the loop below writes Y to the index after it.
        const std::pair<Output, Core::Vector2> positions[] = {
            {kLeftEyePositionX, leftEye},
            {kRightEyePositionX, rightEye},
            {kMouthPositionX, LandmarkMean(m_currentFace, kMouthLandmarks)},
            {kNosePositionX, LandmarkMean(m_currentFace, kNoseLandmarks)},
            {kChinPositionX, LandmarkMean(m_currentFace, kChinLandmarks)},
            {kEyeCentrePositionX,
             Core::Vector2((leftEye.x + rightEye.x) * 0.5f, (leftEye.y + rightEye.y) * 0.5f)},
        };
        for (const auto& [x, position] : positions)
        {
            values[x] = position.x;
            values[x + 1] = position.y;
        }
        const float separation = LandmarkDistance(leftEye, rightEye);
        const float dy = rightEye.y - leftEye.y;
        // The vertical offset between the eyes over their distance is the sine of the head's tilt:
        // offsets of 0.3 across and 0.4 down give 0.4 / 0.5 = 0.8, about 53 degrees. When the eyes
        // coincide dy is 0 too, so the sine is 0.
        const double sine = separation > 0.0f ? double(dy) / double(separation) : double(dy);
        values[kEyeSeparation] = separation;
        // Rounding can push the ratio slightly past 1, where asin would give NaN, hence the clamp.
        // The result lies between -90 and 90 degrees, so it cannot tell an upside-down face from
        // an upright one.
        values[kFaceRotationBank] = float(std::asin(std::clamp(sine, -1.0, 1.0)) * kDegreesPerRadian);
    }
    for (int32_t i = 0; i < kOutputCount; ++i)
        SetFaceOutput(m_outputs[size_t(i)], values[i]);
}

int32_t VideoFaceTrackerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_trackingRectLeft, &m_trackingRectTop, &m_trackingRectRight, &m_trackingRectBottom})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    for (Scenegraph::Envelope& envelope : m_outputs)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

void VideoFaceTrackerNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                   D3D11::RenderTarget* inColour)
{
    AcquireHandler();
    const int32_t frame = m_frameCounter++;
    // With m_frameSkips at 2, frames 0, 3 and 6 are tracked. Negative values count as 0, which
    // tracks each frame.
    const bool due = frame % (std::max(m_frameSkips, 0) + 1) == 0;
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    // Cleared on skipped frames as well, so the tracked rectangle shows only on a frame that
    // submitted one.
    m_submittedThisFrame = false;
    if (m_handler && due && input)
    {
        const ComputeProfileLabel label("FaceTracker", this);
        TrackFrame(ctx, outColour, input);
    }
    if (outColour)
        ComposeOutput(ctx, outColour, input);
}

// Makes the smaller picture that detection runs on. With zero steps it is a plain copy of the
// input.
D3D11::RenderTargetLease VideoFaceTrackerNode::DetectionImage(RenderContext& ctx, D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return {};
    D3D11::RenderTargetLease reduced = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));
    for (int32_t step = 0; step < m_downsampleSteps && reduced; ++step)
    {
        D3D11::RenderTargetLease next =
            HoldVisionTarget(*cache, m_visionUtils.PyrDownsample(reduced->m_texture.Get(), ctx, 0));
        // A failed step ends the reduction, and the last good level is used.
        if (!next)
            break;
        reduced = std::move(next);
    }
    return reduced;
}

void VideoFaceTrackerNode::TrackFrame(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return;
    // The delayed frames move along: the one before last goes out.
    outColour = m_previousInput.Detach();
    // Must follow the Detach above: assigning over a lease that still held the outgoing frame
    // would give that frame back to the cache. For inputs 1, 2 and 3 the first two calls put out
    // nothing and the third puts out 1.
    m_previousInput = std::move(m_currentInput);
    m_currentInput = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));

    const D3D11::RenderTargetLease reduced = DetectionImage(ctx, input);
    // The two read-back textures of each kind are written in turn. At counter 4 slot 0 is written;
    // low latency reads slot 0 again, otherwise slot 1 is read, which was written at counter 3. On
    // the very first frame slot 1 is still empty, so nothing is submitted.
    const int32_t pair = m_readBackCounter % 2;
    if (reduced)
        (void)CopyForFaceReadBack(m_detectionReadBack[pair], reduced->m_texture.Get());
    (void)CopyForFaceReadBack(m_colourReadBack[pair], input);

    // With low latency this frame's copies are read (waiting for the GPU),
    // otherwise last frame's, which are long finished.
    const int32_t readBack = (m_lowLatency != 0 ? m_readBackCounter : m_readBackCounter + 1) % 2;
    ++m_readBackCounter;
    SubmitDetection(readBack);
    // Works from the faces that SynchroniseDetector last copied, so a detection submitted just
    // above can influence tracking only after a later collection.
    SubmitTracking(readBack);
}

// Needs a handler, which Process has checked. A new image goes in only when CollectDetections
// returns true; otherwise this frame's detection is passed over.
void VideoFaceTrackerNode::SubmitDetection(int32_t readBack)
{
    if (!m_handler->CollectDetections(m_lowLatency != 0))
        return;
    Core::DLibHandler* handler = m_handler.Get();
    (void)WithMappedFaceReadBack(m_detectionReadBack[readBack].Get(),
                             [handler](uint32_t width, uint32_t height, uint32_t pitch, const void* pixels) {
                                 (void)handler->SubmitDetectionImage(width, height, pitch, pixels);
                             });
}

void VideoFaceTrackerNode::SubmitTracking(int32_t readBack)
{
    if (m_faces.GetCount() == 0)
    {
        // With low latency UpdateFaceData runs only after a submit, so the found flag is lowered
        // here. The other outputs keep their last values.
        if (m_lowLatency != 0)
            m_outputs[kFaceFound].m_currentValue = 0.0f;
        return;
    }
    OrderFaces(m_faces, m_faceOrder);
    // A copy, since the list is refilled at the next collection while m_submittedFace is still
    // needed for drawing.
    const Core::DLibFaceRecord face = m_faces[0];
    Core::DLibHandler* handler = m_handler.Get();
    const bool submitted =
        WithMappedFaceReadBack(m_colourReadBack[readBack].Get(),
                           [handler, &face](uint32_t width, uint32_t height, uint32_t pitch, const void* pixels) {
                               (void)handler->SubmitTrackingImage(width, height, pitch, pixels, face);
                           });
    // Reached when the read-back is absent or cannot be mapped. The handler's own answer to the
    // image is not looked at.
    if (!submitted)
        return;
    m_submittedFace = face;
    m_submittedThisFrame = true;
    if (m_lowLatency != 0)
        UpdateFaceData();
}

void VideoFaceTrackerNode::ComposeOutput(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                         D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    RenderServices* services = ctx.Services();
    // Leaving here hands the delayed frame on unchanged.
    if (!cache || !services || !input)
        return;
    // The delayed frame is given back however this ends.
    const D3D11::RenderTargetLease delayed = HoldVisionTarget(*cache, outColour);
    // The lease owns the delayed frame now. Were the pointer kept, a failed target below would
    // leave the caller with a frame that has already gone back to the cache.
    outColour = nullptr;
    D3D11::Texture* image = delayed->m_texture.Get();
    D3D11::RenderTargetLease target = cache->LeaseRenderTarget(input->m_desc.width, input->m_desc.height,
                                                               Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return;
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Both original-image modes start from the delayed frame, the second with its alpha set to
    // zero before the mask is drawn. The other modes start from transparent black.
    if (m_outputImageMode == kOriginalImage)
        m_visionUtils.CopyTarget(target, image, ctx, false, false);
    else if (m_outputImageMode == kOriginalImageWithAlphaMask)
        m_visionUtils.SwizzleInto(target, image, ctx, 0, 1, 2, kFaceZeroChannel);
    const bool facesFound = m_faces.GetCount() > 0;
    // The range test depends on the numeric order of the output modes; a mode added between these
    // two would get a mask as well.
    const bool masked = facesFound && m_outputImageMode >= kFaceMask && m_outputImageMode <= kOriginalImageWithAlphaMask;
    const bool boxes = facesFound && m_showBoundingBoxes != 0;
    if (masked || boxes)
    {
        D3D11::RenderTarget* const targets[1] = {target.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(targets, 1, nullptr, false))
        {
            // The plain mask mode passes no image; the others give the delayed frame to the mask
            // pass.
            if (masked)
                (void)m_faceGeometry.RenderMask(ctx, m_outputImageMode == kFaceMask ? nullptr : image);
            // Drawn after the mask so that the rectangles lie on top.
            if (boxes)
                DrawFaceRectangles(ctx);
            if (stack.Pop())
                (void)stack.Apply();
        }
    }
    outColour = target.Detach();
}

void VideoFaceTrackerNode::DrawFaceRectangles(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    Core::BaseDrawContext* draw = services ? services->Device().GetDrawContext() : nullptr;
    if (!draw)
        return;
    // With both matrices at identity the rectangle coordinates are drawn as they are; nothing here
    // scales them to pixels.
    draw->m_transform.SetIdentity();
    draw->m_projection.SetIdentity();
    const auto drawRectangle = [draw](const Core::DLibFaceRecord& face, const Core::Colour& colour) {
        const float l = face.m_rectangle[0], t = face.m_rectangle[1];
        const float r = face.m_rectangle[2], b = face.m_rectangle[3];
        const Core::LineSegment2D sides[4] = {{l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
        draw->DrawLines(sides, 4, colour);
    };
    for (int32_t i = 0; i < m_faces.GetCount(); ++i)
        drawRectangle(m_faces[i], kFaceRectangleColour);
    // Goes over the white rectangle of the same face, to mark which one was handed to the tracker
    // this frame.
    if (m_submittedThisFrame)
        drawRectangle(m_submittedFace, kTrackedRectangleColour);
}

} // namespace Halvenmark::Fwd
