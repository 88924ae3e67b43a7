#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark::Fwd::Testing {

// Object nodes that each show their own import of a fixture's OBJ file, for
// GPU tests of nodes that read an object's render layer. Owned here and
// released in the right order when the holder goes.
class ObjectFileNodes
{
public:
    ObjectFileNodes() = default;
    ObjectFileNodes(const ObjectFileNodes&) = delete;
    ObjectFileNodes& operator=(const ObjectFileNodes&) = delete;
    ~ObjectFileNodes() { Clear(); }

    // Imports the file `count` times, one object node each; false when an
    // import fails or a node shows no render layer.
    bool Load(const std::string& path, int count)
    {
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        m_slots.assign(size_t(count), nullptr);
        for (int i = 0; i < count; ++i)
        {
            m_objects.emplace_back(m_handler->CreateObject(), Core::AdoptRef);
            if (!m_objects.back()->LoadWavefront(path, *m_handler))
                return false;
            m_slots[size_t(i)] = m_objects.back().Get();
            m_nodes.push_back(std::make_unique<ObjectNode>());
            m_nodes.back()->m_object = &m_slots[size_t(i)];
            m_nodes.back()->m_layerIndex = 1;
            if (!m_nodes.back()->GetRenderLayer())
                return false;
        }
        return true;
    }

    ObjectNode* Node(size_t index) const { return index < m_nodes.size() ? m_nodes[index].get() : nullptr; }

    void Clear()
    {
        m_nodes.clear();
        m_objects.clear();
        m_slots.clear();
        if (m_handler)
            m_handler->SetImportProperties(nullptr);
        m_handler = nullptr;
    }

private:
    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    std::vector<Core::Ref<HalvenmarkResource::Object>> m_objects;
    // The object pointers the nodes point at; sized once, so they stay put.
    std::vector<HalvenmarkResource::Object*> m_slots;
    std::vector<std::unique_ptr<ObjectNode>> m_nodes;
};

} // namespace Halvenmark::Fwd::Testing
