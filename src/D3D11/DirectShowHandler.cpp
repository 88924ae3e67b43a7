/*
 * Connects the capture graph to the filter class that uploads frames to the GPU. CreateFilter
 * supplies that filter, and the other methods reach it only while the graph is running.
 */
#include "D3D11/DirectShowHandler.h"

namespace Halvenmark::D3D11 {

HalvenmarkVideo::TextureTransformVideoFilter* DirectShowHandler::CreateFilter(const std::string& name, Result* result)
{
    // `result` is optional.
    if (result)
        *result = Platform::Capture::kOk;
    return new TextureTransformVideoFilter(name);
}

TextureTransformVideoFilter* DirectShowHandler::GetOwnFilter() const
{
    // CreateFilter above made it; a subclass making another kind has none of
    // these textures.
    return dynamic_cast<TextureTransformVideoFilter*>(GetFilter());
}

TextureTransformVideoFilter* DirectShowHandler::GetTransformFilter()
{
    return IsRunning() ? GetOwnFilter() : nullptr;
}

void DirectShowHandler::UpdateCapture()
{
    if (TextureTransformVideoFilter* filter = GetTransformFilter())
        filter->UploadFrame();
}

bool DirectShowHandler::GetCaptureCounts(CaptureCounts& counts) const
{
    // Repeats the test of GetTransformFilter, which is not const. On false, `counts` is left
    // untouched.
    const TextureTransformVideoFilter* filter = IsRunning() ? GetOwnFilter() : nullptr;
    if (!filter)
        return false;
    counts = filter->GetCounts();
    return true;
}

} // namespace Halvenmark::D3D11
