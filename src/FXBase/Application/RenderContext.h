#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::FXBase {

// The argument of every Render and PostRender of scenes, layers and nodes.
struct RenderContext
{
    double time = 0.0;
    double documentTime = 0.0;
    double secondTime = 0.0;
    double secondDocumentTime = 0.0;
    // Written by a 3D root after its scene rendered, through the const
    // context every render pass shares.
    mutable Scenegraph::BaseCameraNode* activeCamera = nullptr;
    // Set for a render of one node outside the player's frames.
    bool renderOnce = false;
};

} // namespace Halvenmark::FXBase
