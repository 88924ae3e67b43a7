#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "Core/System/DLibHandler.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Finds faces in the chain's image and tracks 68 landmarks of one of them.
// Frames go back to the CPU through double-buffered read-back textures to
// the face handler shared by every tracker (its detector works on a
// downsampled copy, its landmark fitting on the full image); the results
// become output values (eyes, mouth, nose, chin, head roll), a landmark
// buffer, the current face record with a short history, and the embedded
// face geometry. The node outputs its input of two due frames earlier (the
// frame the landmarks belong to when low latency is off), optionally with
// the face mask and the face rectangles drawn over it.
//
// Readers: the facial-tracking geometry takes `m_currentFace` while its
// valid field is set; the facial-tracking deformer reads the landmark
// buffer.
class VideoFaceTrackerNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2141;
    static constexpr uint32_t kLandmarkCount = Core::DLibFaceRecord::kLandmarkCount;
    static constexpr int32_t kHistoryLength = 4;
    // Bytes of one landmark buffer element: (x, y, 0, 1).
    static constexpr uint32_t kLandmarkElementBytes = 16;
    static constexpr double kDegreesPerRadian = 57.29577951308232;

    // The output values, in the order the envelopes are listed.
    enum Output : int32_t
    {
        kFaceFound,
        kLeftEyeOpenAmount,
        kRightEyeOpenAmount,
        kMouthOpenAmount,
        kLeftEyePositionX,
        kLeftEyePositionY,
        kRightEyePositionX,
        kRightEyePositionY,
        kMouthPositionX,
        kMouthPositionY,
        kNosePositionX,
        kNosePositionY,
        kChinPositionX,
        kChinPositionY,
        kEyeCentrePositionX,
        kEyeCentrePositionY,
        kEyeSeparation,
        kFaceRotationBank,
        kOutputCount,
    };
    // What the output image shows.
    enum OutputImageMode : int32_t
    {
        kOriginalImage = 0,
        kFaceMask = 1,
        kFaceMaskAndRGB = 2,
        kOriginalImageWithAlphaMask = 3,
    };
    // How the detected faces are ordered; the first one is tracked.
    enum FaceOrder : int32_t
    {
        kDetectionOrder = 0,
        kLeftMostFirst = 1,
        kSmallestFirst = 2,
    };

    // Makes the handler the nodes share when none is alive; null makes the
    // plain handler. The program installs the one with a detector, a test
    // rig its own.
    using HandlerFactory = std::function<Core::DLibHandler*()>;
    static void SetHandlerFactory(HandlerFactory factory);
    // The handler the nodes share now, or null.
    static Core::DLibHandler* SharedHandler();

    VideoFaceTrackerNode();
    ~VideoFaceTrackerNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // The base behaviour, then the detector synchronisation.
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // Takes the detector's latest faces into the face list (waiting with
    // low latency on) and, with low latency off, updates the face data.
    void SynchroniseDetector();
    // Takes the tracker's face and turns it into the output values, the
    // landmark buffer, the history and the face geometry.
    void UpdateFaceData();
    // An exchange sort by the order's key; a swap happens only when the
    // earlier face's key is strictly greater. Detection order keeps them.
    static void OrderFaces(Core::Array<Core::DLibFaceRecord>& faces, int32_t order);

    bool HasFace() const { return m_currentFace.m_valid != 0; }
    const Scenegraph::Envelope& GetOutput(Output output) const { return m_outputs[size_t(output)]; }

    // ---- Members ---------------------------------------------------------------
    // Full-size copies for the tracking thread and downsampled ones for the
    // detector, used alternately.
    Core::Ref<D3D11::Texture> m_colourReadBack[2];
    Core::Ref<D3D11::Texture> m_detectionReadBack[2];
    // The input of the last due frame and of the one before: the delayed
    // output frames.
    D3D11::RenderTargetLease m_currentInput;
    D3D11::RenderTargetLease m_previousInput;
    int32_t m_readBackCounter = 0;
    int32_t m_downsampleSteps = 1;
    int32_t m_frameSkips = 0;
    int32_t m_frameCounter = 0;
    int32_t m_lowLatency = 0;
    int32_t m_outputImageMode = kOriginalImage;
    int32_t m_showBoundingBoxes = 0;
    int32_t m_faceOrder = kDetectionOrder;
    std::array<Scenegraph::Envelope, kOutputCount> m_outputs;
    // Exposed for binding; the processing does not read them.
    Scenegraph::Envelope m_trackingRectLeft{"Tracking Rect Left", 0.0f};
    Scenegraph::Envelope m_trackingRectTop{"Tracking Rect Top", 0.0f};
    Scenegraph::Envelope m_trackingRectRight{"Tracking Rect Right", 1.0f};
    Scenegraph::Envelope m_trackingRectBottom{"Tracking Rect Bottom", 1.0f};
    // Made on first use: element i is (x, y, 0, 1) of landmark i.
    Core::Ref<D3D11::StructuredBuffer> m_landmarkBuffer;
    // The detector's latest faces, in face order.
    Core::Array<Core::DLibFaceRecord> m_faces;
    // The tracking thread's latest result.
    Core::DLibFaceRecord m_currentFace;
    // The last valid current faces, newest first.
    Core::DLibFaceRecord m_history[kHistoryLength];
    // The face handed to the tracker with this frame, whose rectangle is
    // drawn apart.
    Core::DLibFaceRecord m_submittedFace;
    bool m_submittedThisFrame = false;
    D3D11::SharedRef<Core::DLibHandler> m_handler;
    // The "Training Database" resource's model; not owned. Without one the
    // node takes no handler.
    const Core::DLibModel* m_landmarkModel = nullptr;
    FacialTrackingGeometryNode m_faceGeometry;

private:
    void AcquireHandler();
    void ReleaseHandler();
    void WriteLandmarkBuffer();
    // Steps 3a to 3g of a due frame.
    void TrackFrame(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::Texture* input);
    // Reduces a copy of the input by the downsample steps; null without a
    // cache or an effect.
    D3D11::RenderTargetLease DetectionImage(RenderContext& ctx, D3D11::Texture* input);
    void SubmitDetection(int32_t readBack);
    void SubmitTracking(int32_t readBack);
    // The output image over the delayed frame, which goes back to the cache.
    void ComposeOutput(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::Texture* input);
    void DrawFaceRectangles(RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
