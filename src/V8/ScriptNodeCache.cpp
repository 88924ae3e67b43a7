#include "V8/ScriptNodeCache.h"

#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"

namespace Halvenmark::V8 {

FXBase::Node* ScriptNodeCache::FindOther(v8::Local<v8::Object> object, const FXBase::Scene* scene)
{
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].object == object && m_entries[i].Holds(scene))
        {
            m_last = i;
            return m_entries[i].node;
        }
    return nullptr;
}

void ScriptNodeCache::Keep(v8::Isolate* isolate, v8::Local<v8::Object> object, const FXBase::Scene* scene,
                           const FXBase::Layer* layer, FXBase::Node* node)
{
    // An entry the object has already (whose maps changed since) is
    // refreshed rather than kept twice.
    size_t slot = m_next;
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].object == object)
            slot = i;
    Entry& entry = m_entries[slot];
    if (entry.object != object)
    {
        entry.object.Reset(isolate, object);
        // Held weakly: a script object the script lets go of is collected,
        // and its entry then matches nothing.
        entry.object.SetWeak();
        m_next = (m_next + 1) % kEntries;
    }
    entry.scene = scene;
    entry.layerMap = scene->GetLayerMapStamp().GetWatch();
    entry.nodeMap = layer->GetNodeMapStamp().GetWatch();
    entry.node = node;
    m_last = slot;
}

} // namespace Halvenmark::V8
