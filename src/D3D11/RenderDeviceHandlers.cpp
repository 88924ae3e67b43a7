// The render device's ownership and per-frame service of its capture,
// network-video, sensor and headset handlers.
#include "D3D11/RenderDevice.h"

#include <algorithm>

#include "Core/System/NatNetManager.h"
#include "Base/LogMessage.h"
#include "Devices/Enliven.h"
#include "Devices/NCAMManager.h"
#include "Devices/PerceptionNeuron.h"
#include "Devices/StypeManager.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/DrawContext.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/TimeStampQuery.h"
#include "D3D11/WindowCapture.h"

namespace Halvenmark::D3D11 {

// The release order is written out here and does not depend on the order in which the class
// declares its members. Members that are already empty need no check, because resetting them does
// nothing. The sensor handlers go last, through their own Close methods, whose constant true
// result is not needed.
void RenderDevice::ReleaseOwnedObjects()
{
    for (Core::Ref<TimeStampQuery>& query : m_timestampQueries)
        query = nullptr;
    m_gpuTimer.reset();
    m_directShowHandler.reset();
    m_mediaFoundationHandler.reset();
    m_hmd = nullptr;
    m_windowCapture.reset();
    m_bitmapText = nullptr;
    m_renderTargetCache = nullptr;
    m_drawTexturedQuad = nullptr;
    m_externalVideoInput.reset();
    m_ncamHandler.reset();
    m_ndiHandler.reset();
    m_perceptionNeuron.reset();
    m_enliven.reset();
    m_drawContext = nullptr;
    m_realsense2StreamerHandler.reset();
    (void)CloseKinect();
    (void)CloseKinect2();
    (void)CloseRealsense2();
}

// Makes the handler on the first call and starts it on each call, also when it already exists. The
// result is true even if the factory gives no handler, so it does not tell whether a sensor is
// running.
bool RenderDevice::OpenKinect()
{
    if (!m_kinectHandler)
        m_kinectHandler.reset(m_handlerFactory->MakeKinectHandler());
    if (m_kinectHandler)
        m_kinectHandler->Start();
    return true;
}

bool RenderDevice::CloseKinect()
{
    m_kinectHandler.reset();
    return true;
}

bool RenderDevice::OpenKinect2()
{
    if (!m_kinect2Handler)
        m_kinect2Handler.reset(m_handlerFactory->MakeKinect2Handler());
    if (m_kinect2Handler)
        m_kinect2Handler->Start();
    return true;
}

bool RenderDevice::CloseKinect2()
{
    m_kinect2Handler.reset();
    return true;
}

bool RenderDevice::OpenRealsense2()
{
    if (!m_realsense2Handler)
        m_realsense2Handler.reset(m_handlerFactory->MakeRealsense2Handler());
    if (m_realsense2Handler)
        m_realsense2Handler->Start();
    return true;
}

bool RenderDevice::CloseRealsense2()
{
    // Closing drops m_realsenseHandler as well as the handler OpenRealsense2 makes, so neither
    // outlives this call.
    m_realsenseHandler.reset();
    m_realsense2Handler.reset();
    return true;
}

DirectShowHandler* RenderDevice::CreateDirectShowHandler()
{
    // The two capture handlers replace each other.
    ReleaseMediaFoundationHandler();
    // An existing handler is kept, so repeated calls return the same pointer. The device stays the
    // owner: the pointer dies with ReleaseDirectShowHandler, which CreateMediaFoundationHandler
    // also calls, or with ReleaseOwnedObjects.
    if (!m_directShowHandler)
        m_directShowHandler.reset(m_handlerFactory->MakeDirectShowHandler());
    return m_directShowHandler.get();
}

MediaFoundationHandler* RenderDevice::CreateMediaFoundationHandler()
{
    ReleaseDirectShowHandler();
    if (!m_mediaFoundationHandler)
        m_mediaFoundationHandler.reset(m_handlerFactory->MakeMediaFoundationHandler());
    return m_mediaFoundationHandler.get();
}

void RenderDevice::ReleaseDirectShowHandler()
{
    if (!m_directShowHandler)
        return;
    HM_REPORT(Core::Info, "") << "Releasing DirectShow";
    // The capture is stopped while the handler is still whole; the reset destroys it afterwards.
    m_directShowHandler->StopCapture();
    m_directShowHandler.reset();
}

void RenderDevice::ReleaseMediaFoundationHandler()
{
    if (!m_mediaFoundationHandler)
        return;
    HM_REPORT(Core::Info, "") << "Releasing MediaFoundation";
    m_mediaFoundationHandler->StopCapture();
    m_mediaFoundationHandler.reset();
}

QuicktimeMovie* RenderDevice::CreateQuicktimeMovie()
{
    // The movie goes into no member of the device, so each call asks the factory again and the
    // pointer is the caller's to look after.
    return m_handlerFactory->MakeQuicktimeMovie();
}

Core::PerceptionNeuron* RenderDevice::GetPerceptionNeuron()
{
    if (!m_perceptionNeuron)
        m_perceptionNeuron.reset(m_handlerFactory->MakePerceptionNeuron());
    return m_perceptionNeuron.get();
}

Core::Enliven* RenderDevice::GetEnliven()
{
    if (!m_enliven)
        m_enliven.reset(m_handlerFactory->MakeEnliven());
    return m_enliven.get();
}

// Returns 0 when a headset is open, also if it was open before the call, whatever kind is asked
// for. kHMDNoDevice answers a kind other than 0 or 1, 1 a headset that could not be made or
// initialised, and 2 one that would not open.
int32_t RenderDevice::OpenHMD(int32_t kind)
{
    if (m_hmd)
        return 0;
    if (kind != 0 && kind != 1)
        return kHMDNoDevice;
    Core::Ref<BaseHMD> headset = Core::MakeRefAdopted(m_handlerFactory->MakeHMD(kind));
    if (!headset || !headset->Initialise())
        return 1;
    if (!headset->Open())
        return 2;
    // The member is set only after Open has succeeded, so a failed attempt leaves the device
    // without a headset and the local reference lets the object go.
    m_hmd = headset;
    // A negative size counts as 0; converted straight to uint32_t, -1 would become 4294967295.
    const auto width = uint32_t(std::max(m_hmd->m_renderWidth, 0));
    const auto height = uint32_t(std::max(m_hmd->m_renderHeight, 0));
    ResizeFrameTargets(width, height);
    SetViewport(0, 0, width, height);
    CreateVRUserInterface();
    return 0;
}

bool RenderDevice::CloseHMD()
{
    if (!m_hmd)
        return true;
    m_hmd->Shutdown();
    // The member is emptied before the frame goes back to the size in the settings, so nothing
    // reached from Resize can find the closed headset.
    m_hmd = nullptr;
    (void)Resize(m_settings.m_width, m_settings.m_height, nullptr);
    return true;
}

// With enable false an existing input is dropped whatever force says. force matters only while
// there is no input, and then creates one even with enable false. The first argument is ignored.
void RenderDevice::SetExternalVideoInput(void*, bool enable, bool force)
{
    if (m_externalVideoInput && !enable)
        m_externalVideoInput.reset();
    else if (!m_externalVideoInput && (enable || force))
        m_externalVideoInput = std::make_unique<ExternalVideoInput>();
}

void RenderDevice::ServeHandlersAtFrameStart()
{
    if (m_mediaFoundationHandler)
        m_mediaFoundationHandler->UpdateCapture();
    if (m_directShowHandler)
        m_directShowHandler->UpdateCapture();
    if (m_hmd)
        (void)m_hmd->Update();
    if (m_ndiHandler)
        m_ndiHandler->UpdateReceivers();
    if (m_ncamHandler)
        m_ncamHandler->Update();
    // The tracking managers' delay lines step once a frame, before the
    // cameras read them.
    if (Core::NCAMManager* ncam = Core::NCAMManager::GetInstance())
        ncam->AdvanceFrame();
    if (m_kinect2Handler)
        m_kinect2Handler->CopyBodies();
    if (Core::StypeManager* stype = Core::StypeManager::GetInstance())
        stype->AdvanceFrame();
    // The motion-capture readers hand over last: their joints are what the
    // nodes evaluated after this frame start read.
    if (m_perceptionNeuron)
        m_perceptionNeuron->Update();
    if (m_enliven)
        m_enliven->Update();
    // The manager can exist before it is set up, so both the pointer and its state are tested.
    if (Core::NatNetManager* natNet = Core::NatNetManager::GetInstance(); natNet && natNet->IsInitialised())
        natNet->Update();
}

void RenderDevice::HandFrameToNDI(Texture* frame)
{
    // The same handler also receives video, so its existence alone does not mean that frames
    // should be sent.
    if (m_ndiHandler && m_ndiHandler->m_sendingEnabled)
        m_ndiHandler->SendTexture(frame);
}

void RenderDevice::HandFrameToHMD(Texture* frame)
{
    if (m_hmd)
        (void)m_hmd->SubmitFrame(frame);
}

void RenderDevice::EndHMDFrame()
{
    if (m_hmd)
        m_hmd->OnPresented();
}

} // namespace Halvenmark::D3D11
