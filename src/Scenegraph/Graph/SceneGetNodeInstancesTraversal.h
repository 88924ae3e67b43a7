#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/SceneTraversal.h"

namespace Halvenmark::Scenegraph {

// Records every place where one node is reached in the graph, with the
// matrices an editor needs to move it there.
class SceneGetNodeInstancesTraversal : public SceneTraversal
{
public:
    struct Record
    {
        Core::Matrix m_worldMatrix;
        Core::Matrix m_localTransform;
        Core::Matrix m_parentTransform;
        Core::Matrix m_parentLocalTransform;
        Core::Matrix m_inheritedParentLocal;
        Core::Matrix m_parentParentTransform;
        int32_t m_time = 0;
        BaseNode* m_parent = nullptr;
    };

    explicit SceneGetNodeInstancesTraversal(BaseNode* target) : m_target(target) {}

    void SetCamera(BaseCameraNode*) override {}
    void Visit(BaseNode* node, BaseNode* parent, int32_t time) override;

    Core::Array<Record> m_records;
    BaseNode* m_target = nullptr;
};

} // namespace Halvenmark::Scenegraph
