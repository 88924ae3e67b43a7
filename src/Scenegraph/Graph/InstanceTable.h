#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"

namespace Halvenmark::Scenegraph {

class BaseNode;
struct TransformState;

// One rendered instance: where the node was, the route that reached it and
// the time it was drawn at.
struct InstanceEntry
{
    Core::Matrix m_worldMatrix;
    int32_t m_pathStart = 0;
    int32_t m_pathLength = 0;
    float m_time = 0.0f;
    float m_timeStep = 0.0f;
};

// Every render of every node in a frame, with the node stack of each. Both
// lists keep their storage between frames.
class InstanceTable
{
public:
    // Appends the node stack followed by the node as the path and an entry of
    // the node's world matrix and the context's time and time step; returns
    // the entry's index.
    int32_t AddInstance(BaseNode* node, const Core::Array<BaseNode*>& nodeStack, const TransformState& state);

    int32_t GetCount() const { return m_entries.GetCount(); }
    // Null for an index outside the table.
    const InstanceEntry* GetEntry(int32_t index) const;
    BaseNode* GetPathNode(int32_t index) const;
    void Clear();

    Core::Array<InstanceEntry> m_entries;
    Core::Array<BaseNode*> m_paths;
};

} // namespace Halvenmark::Scenegraph
