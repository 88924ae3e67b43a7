#pragma once

namespace Halvenmark::FXBase {

class Resource;

// What the application hears of resource loading: the loading screen's
// progress and its resources.
class ResourceCallback
{
public:
    virtual ~ResourceCallback() = default;
    virtual void OnLoadingFinished() {}
    // fraction runs from 0 to 1.
    virtual void OnLoadProgress(Resource* /*resource*/, float /*fraction*/) {}
    virtual void SetLoadingScreenResource(Resource* /*resource*/) {}
    virtual void SetLoadingScreenResource2(Resource* /*resource*/) {}
};

} // namespace Halvenmark::FXBase
