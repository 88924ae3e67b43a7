#pragma once

#include "Core/Renderer/BaseHMD.h"

namespace Halvenmark::D3D11 {

class Texture;

// A headset as the render device drives it: opened by OpenHMD (initialise,
// then start), given the finished frame by Present, shut down by CloseHMD.
class HMD : public Core::BaseHMD
{
public:
    // Connects to the runtime; false when it is not there.
    virtual bool Initialise() = 0;
    // Starts rendering and sets the render width and height.
    virtual bool Start() = 0;
    virtual void Shutdown() = 0;
    virtual bool SubmitFrame(Texture* frame) = 0;
    virtual void EndFrame() {}
};

// The headsets of this platform: neither runtime exists here, so both
// report that they cannot initialise.
class OculusRift : public HMD
{
public:
    OculusRift() { m_headsetType = 0; }
    bool Update() override { return false; }
    void GetEyeTransform(Core::Matrix& out, int32_t eye) override;
    void GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane) override;
    bool Initialise() override;
    bool Start() override { return false; }
    void Shutdown() override {}
    bool SubmitFrame(Texture*) override { return false; }
};

class OpenVR : public HMD
{
public:
    OpenVR() { m_headsetType = 1; }
    bool Update() override { return false; }
    void GetEyeTransform(Core::Matrix& out, int32_t eye) override;
    void GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane) override;
    bool Initialise() override { return false; }
    bool Start() override { return false; }
    void Shutdown() override {}
    bool SubmitFrame(Texture*) override { return false; }
};

} // namespace Halvenmark::D3D11
