#include <cmath>
#include <cstdint>

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXBase/Document/Document.h"
#include "V8/GlobalFunctions.h"
#include "V8/ScriptObjects.h"

// Playback control of the current document, and what scripts may ask of
// the display. The player carries out exit, jump and pause requests at the
// end of its frame.
namespace Halvenmark::V8 {

void RequestExitFunction(const v8::FunctionCallbackInfo<v8::Value>& /*info*/)
{
    if (FXBase::Document* document = FXBase::Document::GetCurrent())
        document->RequestExit();
}

void JumpGlobalTimeFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    if (!document || info.Length() < 1)
        return;
    // Seconds are narrowed to the engine's float first, so a target is
    // whole hundredths of that float, truncated; the document clamps it to
    // the 32-bit range. NaN names no time at all: no jump.
    const float seconds = static_cast<float>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(NAN));
    if (std::isnan(seconds))
        return;
    document->JumpGlobalTime(static_cast<double>(seconds));
}

void SetPausePlaybackFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 1)
        return;
    if (FXBase::Document* document = FXBase::Document::GetCurrent())
        document->SetPlaybackPaused(info[0]->BooleanValue(info.GetIsolate()));
}

void GetGPUNameFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
        info.GetReturnValue().Set(NewText(info.GetIsolate(), device->m_adapterName));
}

void GetViewportSizeFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        return;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    device->GetViewport(x, y, width, height);
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Value> size[] = {v8::Number::New(isolate, width), v8::Number::New(isolate, height)};
    info.GetReturnValue().Set(v8::Array::New(isolate, size, 2));
}

} // namespace Halvenmark::V8
