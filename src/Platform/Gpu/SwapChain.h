#pragma once

#include <cstdint>
#include <string>

#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Window/WindowTypes.h"

// Adapters, outputs and swap chains: where the device's images go.
namespace Halvenmark::Platform::Gpu {

struct Rational
{
    uint32_t numerator = 0;
    uint32_t denominator = 1;
};

struct ModeDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    Rational refreshRate;
    Format format = Format::Unknown;
    uint32_t scanlineOrdering = 0;
    uint32_t scaling = 0;
};

namespace SwapUsage {
constexpr uint32_t ShaderInput = 0x10;
constexpr uint32_t RenderTargetOutput = 0x20;
} // namespace SwapUsage

enum class SwapEffect : uint32_t
{
    Discard = 0,
    Sequential = 1,
    FlipSequential = 3,
    FlipDiscard = 4,
};

struct SwapChainDesc
{
    ModeDesc bufferDesc;
    SampleDesc sampleDesc;
    uint32_t bufferUsage = SwapUsage::RenderTargetOutput;
    uint32_t bufferCount = 1;
    WindowHandle outputWindow = nullptr; // null: headless, presents keep the image
    bool windowed = true;
    SwapEffect swapEffect = SwapEffect::Discard;
    uint32_t flags = 0;
};

struct AdapterDesc
{
    std::string description; // the GL renderer string
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t sharedSystemMemory = 0;
};

struct OutputDesc
{
    std::string deviceName; // the display's name from the window layer
    Rect desktopCoordinates;
    bool attachedToDesktop = true;
};

class Output : public Object
{
public:
    virtual HResult GetDesc(OutputDesc* desc) const = 0;
    // In: the capacity of `modes` (or null to ask for the count); out: how many.
    virtual HResult GetDisplayModeList(Format format, uint32_t flags, uint32_t* count, ModeDesc* modes) const = 0;
    virtual HResult FindClosestMatchingMode(const ModeDesc& wanted, ModeDesc* closest) const = 0;
};

class Adapter : public Object
{
public:
    virtual HResult GetDesc(AdapterDesc* desc) const = 0;
    // kErrorNotFound past the last output.
    virtual HResult EnumOutputs(uint32_t index, Output** output) = 0;
};

class SwapChain : public DeviceChild
{
public:
    // Shows the back buffer: a y-flipped blit to the window, or nothing for a
    // headless chain. Answers the device's removal reason once it is lost.
    virtual HResult Present(uint32_t syncInterval, uint32_t flags) = 0;
    // The back buffer, with a new reference. Only buffer 0 exists.
    virtual HResult GetBuffer(uint32_t index, Texture2D** buffer) = 0;
    // Fails while a reference to the back buffer is still held elsewhere.
    // Zero sizes take the window's client size; Format::Unknown keeps the format.
    virtual HResult ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                                  uint32_t flags) = 0;
    virtual HResult SetFullscreenState(bool fullscreen, Output* target) = 0;
    virtual HResult GetFullscreenState(bool* fullscreen, Output** target) = 0;
    virtual HResult GetDesc(SwapChainDesc* desc) const = 0;
    virtual HResult GetContainingOutput(Output** output) = 0;
};

class Factory : public Object
{
public:
    // One adapter (index 0); kErrorNotFound after it.
    virtual HResult EnumAdapters(uint32_t index, Adapter** adapter) = 0;
    virtual HResult CreateSwapChain(Device* device, const SwapChainDesc& desc, SwapChain** swapChain) = 0;
};

HResult CreateFactory(Factory** factory);

} // namespace Halvenmark::Platform::Gpu
