#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

class BaseCameraNode;
class BaseNode;

// A visitor over the nodes that are in their time window at a given time
// (hundredths of a second); editor tools walk the graph with it.
class SceneTraversal
{
public:
    virtual void SetCamera(BaseCameraNode* camera) = 0;
    // time is the node's local time in hundredths.
    virtual void Visit(BaseNode* node, BaseNode* parent, int32_t time) = 0;
    virtual ~SceneTraversal() = default;
};

} // namespace Halvenmark::Scenegraph
