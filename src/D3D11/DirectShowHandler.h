#pragma once

#include <string>

#include "Core/Video/DirectShowHandler.h"
#include "D3D11/CaptureCounts.h"
#include "D3D11/TextureTransformVideoFilter.h"

namespace Halvenmark::D3D11 {

// The render device's filter-graph capture handler: its filter keeps the
// frames in textures of this device.
class DirectShowHandler : public HalvenmarkVideo::DirectShowHandler
{
public:
    HalvenmarkVideo::TextureTransformVideoFilter* CreateFilter(const std::string& name, Result* result) override;

    // The filter of the running capture graph; null while none runs.
    virtual TextureTransformVideoFilter* GetTransformFilter();
    // Stops and releases the capture graph.
    virtual void StopCapture() { Close(); }
    // Once a frame: the newest captured frame into the GPU texture.
    virtual void UpdateCapture();
    // False while no capture filter runs.
    virtual bool GetCaptureCounts(CaptureCounts& counts) const;

private:
    TextureTransformVideoFilter* GetOwnFilter() const;
};

} // namespace Halvenmark::D3D11
