/*
 * Answers the headset interface from public fields the test sets, and counts the calls that
 * arrive. One cursor into m_frames ties the answers together: session status, eye poses and hand
 * poses come from the frame at the cursor, and reading the Touch input moves it on. The remote is
 * answered from the frame before the cursor, so an update that reads poses, then Touch, then the
 * remote sees one frame throughout. Swap chain handles are numbers that index parallel vectors of
 * textures, current indices and kinds. Nothing here is locked, so the test and the code it drives
 * should share one thread.
 */
#pragma once

// A headset runtime of our own for tests: sessions, descriptions, eye sizes,
// poses and inputs come from a script of frames; swap chains are device-layer
// textures made on the device they are asked for; submitted layers are
// recorded. Installed for the life of the object.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/OculusRuntime.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Test {

class GeneratedOculusRuntime : public D3D11::OculusRuntime
{
public:
    // What one Update of the headset reads.
    struct Frame
    {
        // The six flags are given by position, so they follow the field order of OvrSessionStatus;
        // reordering that struct would change what a default frame reports.
        D3D11::OvrSessionStatus status{true, true, true, false, false, false};
        D3D11::OvrPosef eyePoses[2];
        D3D11::OvrPosef handPoses[2];
        D3D11::OvrInputState touch;
        bool touchAvailable = true;
        D3D11::OvrInputState remote;
        bool remoteAvailable = false;
    };

    struct Submission
    {
        int64_t frameIndex = 0;
        std::vector<D3D11::OvrLayer> layers;
    };

    // The runtime that was active is kept and put back by the destructor. Nested instances must
    // therefore be destroyed in reverse order of creation, or the restored pointer could be to one
    // that is already gone.
    GeneratedOculusRuntime() { m_previous = D3D11::SetOculusRuntime(this); }
    ~GeneratedOculusRuntime() override { D3D11::SetOculusRuntime(m_previous); }

    // A copy would carry the same m_previous and restore it a second time when destroyed, while
    // not being the installed runtime itself.
    GeneratedOculusRuntime(const GeneratedOculusRuntime&) = delete;
    GeneratedOculusRuntime& operator=(const GeneratedOculusRuntime&) = delete;

    // --- Script -------------------------------------------------------
    bool m_initialises = true;
    // Create answers this many failures before it opens a session.
    int32_t m_missingHeadsetAttempts = 0;
    bool m_mirrorFails = false;
    bool m_swapChainFails = false;
    bool m_trackingOriginFails = false;
    D3D11::OvrSizei m_eyeSizes[2] = {{1332, 1586}, {1332, 1586}};
    // Set this before the chains are made and leave it alone: creation uses it for the number of
    // textures, commits use it as the modulus, and the length query reports its present value for
    // whichever chain is asked about. It must be at least 1 for a commit.
    int32_t m_swapChainLength = 3;
    // Overrides the index the chains report (to test a bad runtime answer).
    int32_t m_forcedIndex = -1;
    std::vector<Frame> m_frames;
    uint32_t m_audioDevice = 0;

    // --- Record -------------------------------------------------------
    int32_t m_initialiseCalls = 0;
    int32_t m_shutdownCalls = 0;
    int32_t m_createCalls = 0;
    int32_t m_destroyCalls = 0;
    int32_t m_recenterCalls = 0;
    std::vector<int32_t> m_trackingOrigins;
    std::vector<Submission> m_submissions;
    int32_t m_eyeCommits = 0;
    int32_t m_overlayCommits = 0;
    // Counts Touch reads and is not capped at the script's length, so a test can compare it with
    // m_frames.size() to see whether the script has been used up.
    size_t m_frameCursor = 0;

    // The chain textures, in the order the chains were made.
    std::vector<std::vector<Core::Ref<Platform::Gpu::Texture2D>>> m_chainTextures;

    D3D11::OvrResult Initialize(uint32_t, uint32_t) override
    {
        ++m_initialiseCalls;
        return m_initialises ? D3D11::kOvrSuccess : -3000;
    }
    void Shutdown() override { ++m_shutdownCalls; }
    // A failing attempt uses up one of m_missingHeadsetAttempts and hands back a null session.
    // With 2 set, the first two calls return -6000, the third succeeds, and m_createCalls reads 3.
    D3D11::OvrResult Create(D3D11::OvrSession* session, uint64_t* luid) override
    {
        ++m_createCalls;
        *luid = 0;
        if (m_missingHeadsetAttempts > 0)
        {
            --m_missingHeadsetAttempts;
            *session = nullptr;
            return -6000;
        }
        *session = reinterpret_cast<D3D11::OvrSession>(&m_sessionToken);
        return D3D11::kOvrSuccess;
    }
    void Destroy(D3D11::OvrSession) override { ++m_destroyCalls; }
    D3D11::OvrHmdDesc GetHmdDesc(D3D11::OvrSession) override
    {
        D3D11::OvrHmdDesc desc;
        desc.resolution = {2160, 1200};
        return desc;
    }
    D3D11::OvrResult GetSessionStatus(D3D11::OvrSession, D3D11::OvrSessionStatus* status) override
    {
        *status = Current().status;
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult RecenterTrackingOrigin(D3D11::OvrSession) override
    {
        ++m_recenterCalls;
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult SetTrackingOriginType(D3D11::OvrSession, int32_t origin) override
    {
        // Recorded before the result is chosen, so a refused request is in the list too.
        m_trackingOrigins.push_back(origin);
        return m_trackingOriginFails ? -1 : D3D11::kOvrSuccess;
    }
    D3D11::OvrSizei GetFovTextureSize(D3D11::OvrSession, int32_t eye, const D3D11::OvrFovPort&, float) override
    {
        // The eye number is clamped, so -1 reads entry 0 and 5 reads entry 1; the field of view
        // and the pixel density do not affect the size.
        return m_eyeSizes[std::clamp(eye, 0, 1)];
    }
    D3D11::OvrEyeRenderDesc GetRenderDesc2(D3D11::OvrSession, int32_t eye, const D3D11::OvrFovPort& fov) override
    {
        D3D11::OvrEyeRenderDesc desc;
        desc.eye = eye;
        desc.fov = fov;
        return desc;
    }
    void GetEyePoses(D3D11::OvrSession, int64_t, bool, const D3D11::OvrPosef*, D3D11::OvrPosef out[2],
                     double* sampleTime) override
    {
        out[0] = Current().eyePoses[0];
        out[1] = Current().eyePoses[1];
        if (sampleTime)
            *sampleTime = 0.0;
    }
    // Time stands still between Touch reads and then steps by a ninetieth of a second: with the
    // cursor at 45 this returns 0.5.
    double GetTimeInSeconds() override { return double(m_frameCursor) / 90.0; }
    D3D11::OvrTrackingState GetTrackingState(D3D11::OvrSession, double, bool) override
    {
        D3D11::OvrTrackingState state;
        state.handPoses[0] = Current().handPoses[0];
        state.handPoses[1] = Current().handPoses[1];
        return state;
    }
    D3D11::OvrResult GetInputState(D3D11::OvrSession, uint32_t kind, D3D11::OvrInputState* state) override
    {
        // The reference is taken before Advance, so data and availability both come from the frame
        // that was current on entry. Any other kind is answered as the remote from Previous(),
        // which is that same frame once Touch has been read. Asking for the remote first would
        // give the frame of the update before.
        const Frame& frame = Current();
        if (kind == D3D11::kOvrControllerTouch)
        {
            *state = frame.touch;
            // Each Update asks for the hands once: that moves the script on.
            Advance();
            return frame.touchAvailable ? D3D11::kOvrSuccess : -1;
        }
        *state = Previous().remote;
        return Previous().remoteAvailable ? D3D11::kOvrSuccess : -1;
    }
    D3D11::OvrResult GetAudioDeviceOutWaveId(uint32_t* id) override
    {
        *id = m_audioDevice;
        return D3D11::kOvrSuccess;
    }

    D3D11::OvrResult CreateTextureSwapChainDX(D3D11::OvrSession, Platform::Gpu::Device* device,
                                              const D3D11::OvrTextureSwapChainDesc& desc,
                                              D3D11::OvrTextureSwapChain* chain) override
    {
        if (m_swapChainFails)
            return -1;
        // Textures gather in a local vector, so if one creation fails halfway, those already made
        // are released on return and the member vectors keep matching lengths.
        std::vector<Core::Ref<Platform::Gpu::Texture2D>> textures;
        for (int32_t i = 0; i < m_swapChainLength; ++i)
        {
            Platform::Gpu::Texture2DDesc texture;
            texture.width = uint32_t(desc.width);
            texture.height = uint32_t(desc.height);
            // A typeless format leaves it to each view made on the texture to name the typed
            // format it reads or writes.
            texture.format = Platform::Gpu::Format::R8G8B8A8_Typeless;
            texture.bindFlags = Platform::Gpu::BindFlag::RenderTarget | Platform::Gpu::BindFlag::ShaderResource;
            Platform::Gpu::Texture2D* made = nullptr;
            if (device->CreateTexture2D(texture, nullptr, &made) < 0 || !made)
                return -1;
            textures.push_back(Core::MakeRefAdopted(made));
        }
        // The three vectors grow together, since one slot number indexes them all. The handle is
        // the size after the push, so the first chain is 1 and no handle is null.
        m_chainTextures.push_back(std::move(textures));
        m_chainIndices.push_back(0);
        // The kind is judged by size alone: a 1024 by 1024 chain counts as an overlay and every
        // other size as an eye chain. A test that sets eye chains to exactly that size would see
        // their commits in m_overlayCommits.
        m_chainIsOverlay.push_back(desc.width == 1024 && desc.height == 1024);
        *chain = reinterpret_cast<D3D11::OvrTextureSwapChain>(m_chainTextures.size());
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult GetTextureSwapChainLength(D3D11::OvrSession, D3D11::OvrTextureSwapChain, int32_t* length) override
    {
        *length = m_swapChainLength;
        return D3D11::kOvrSuccess;
    }
    // A forced index replaces the answer for all chains, while the real indices still move on with
    // each commit underneath.
    D3D11::OvrResult GetTextureSwapChainCurrentIndex(D3D11::OvrSession, D3D11::OvrTextureSwapChain chain,
                                                     int32_t* index) override
    {
        *index = m_forcedIndex >= 0 ? m_forcedIndex : m_chainIndices[ChainSlot(chain)];
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult GetTextureSwapChainBufferDX(D3D11::OvrSession, D3D11::OvrTextureSwapChain chain, int32_t index,
                                                 Platform::Gpu::Texture2D** buffer) override
    {
        // The index is not range checked, so it must lie below the number of textures the chain
        // was made with. AddRef gives the caller a reference of its own besides the one in
        // m_chainTextures.
        Platform::Gpu::Texture2D* texture = m_chainTextures[ChainSlot(chain)][size_t(index)].Get();
        texture->AddRef();
        *buffer = texture;
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult CommitTextureSwapChain(D3D11::OvrSession, D3D11::OvrTextureSwapChain chain) override
    {
        const size_t slot = ChainSlot(chain);
        (m_chainIsOverlay[slot] ? m_overlayCommits : m_eyeCommits) += 1;
        // Moves round the ring as a commit does: with a length of 3 the reported index goes 0, 1,
        // 2, 0.
        m_chainIndices[slot] = (m_chainIndices[slot] + 1) % m_swapChainLength;
        return D3D11::kOvrSuccess;
    }
    // Just counted. The textures stay in m_chainTextures, so the slots of other chains do not
    // shift and a test can still look at the contents afterwards.
    void DestroyTextureSwapChain(D3D11::OvrSession, D3D11::OvrTextureSwapChain) override { ++m_destroyedChains; }

    D3D11::OvrResult CreateMirrorTextureDX(D3D11::OvrSession, Platform::Gpu::Device* device,
                                           const D3D11::OvrMirrorTextureDesc& desc,
                                           D3D11::OvrMirrorTexture* texture) override
    {
        if (m_mirrorFails)
            return -1;
        Platform::Gpu::Texture2DDesc mirror;
        mirror.width = uint32_t(desc.width);
        mirror.height = uint32_t(desc.height);
        mirror.format = Platform::Gpu::Format::R8G8B8A8_Unorm;
        mirror.bindFlags = Platform::Gpu::BindFlag::ShaderResource;
        Platform::Gpu::Texture2D* made = nullptr;
        if (device->CreateTexture2D(mirror, nullptr, &made) < 0 || !made)
            return -1;
        // One mirror is held at a time; making another replaces it, and both would have the same
        // handle.
        m_mirror = Core::MakeRefAdopted(made);
        *texture = reinterpret_cast<D3D11::OvrMirrorTexture>(&m_mirrorToken);
        return D3D11::kOvrSuccess;
    }
    D3D11::OvrResult GetMirrorTextureBufferDX(D3D11::OvrSession, D3D11::OvrMirrorTexture,
                                              Platform::Gpu::Texture2D** buffer) override
    {
        // Needs a mirror that was made and not yet destroyed, as m_mirror is used without a null
        // check.
        m_mirror->AddRef();
        *buffer = m_mirror.Get();
        return D3D11::kOvrSuccess;
    }
    void DestroyMirrorTexture(D3D11::OvrSession, D3D11::OvrMirrorTexture) override { m_mirror = nullptr; }

    D3D11::OvrResult SubmitFrame2(D3D11::OvrSession, int64_t frameIndex, const D3D11::OvrLayer* const* layers,
                                  uint32_t count) override
    {
        Submission submission;
        submission.frameIndex = frameIndex;
        // Layers are copied by value because the pointers belong to the caller. Every entry is
        // dereferenced, so none may be null; a count of 0 still records a submission, with no
        // layers.
        for (uint32_t i = 0; i < count; ++i)
            submission.layers.push_back(*layers[i]);
        m_submissions.push_back(std::move(submission));
        return D3D11::kOvrSuccess;
    }

    int32_t m_destroyedChains = 0;

private:
    // The last frame repeats once the script runs out: with 3 frames and the cursor at 5 this
    // gives frame 2. An empty script gives a default Frame. The reference points into m_frames, so
    // it must not be kept across a change to that vector.
    const Frame& Current() const
    {
        static const Frame none;
        if (m_frames.empty())
            return none;
        return m_frames[std::min(m_frameCursor, m_frames.size() - 1)];
    }
    // One step behind Current(), with the step back skipped at cursor 0, where the subtraction
    // would wrap round to a huge unsigned value.
    const Frame& Previous() const
    {
        static const Frame none;
        if (m_frames.empty())
            return none;
        return m_frames[std::min(m_frameCursor == 0 ? 0 : m_frameCursor - 1, m_frames.size() - 1)];
    }
    void Advance() { ++m_frameCursor; }
    // Undoes the numbering from creation, so handle 1 is slot 0. A null handle would wrap to the
    // largest size_t, so pass just handles that creation returned.
    size_t ChainSlot(D3D11::OvrTextureSwapChain chain) const { return reinterpret_cast<size_t>(chain) - 1; }

    D3D11::OculusRuntime* m_previous = nullptr;
    // Its address is the session handle: it merely has to be non-null, and every session shares
    // it.
    int m_sessionToken = 0;
    std::vector<int32_t> m_chainIndices;
    std::vector<bool> m_chainIsOverlay;
    Core::Ref<Platform::Gpu::Texture2D> m_mirror;
    int m_mirrorToken = 0;
};

} // namespace Halvenmark::Test
