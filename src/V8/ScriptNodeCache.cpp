#include "V8/ScriptNodeCache.h"

#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"

namespace Halvenmark::V8 {

void ScriptNodeCache::Keep(v8::Isolate* isolate, v8::Local<v8::Object> object, const FXBase::Scene* scene,
                           const FXBase::Layer* layer, FXBase::Node* node)
{
    // An entry the object has already (whose maps changed since) is
    // refreshed.
    bool fresh = false;
    Entry& entry = m_entries.Place([&](const Entry& kept) { return kept.object == object; }, fresh);
    if (fresh)
    {
        entry.object.Reset(isolate, object);
        // Held weakly: a script object the script lets go of is collected,
        // and its entry then matches nothing.
        entry.object.SetWeak();
    }
    entry.scene = scene;
    entry.layerMap = scene->GetLayerMapStamp().GetWatch();
    entry.nodeMap = layer->GetNodeMapStamp().GetWatch();
    entry.node = node;
}

} // namespace Halvenmark::V8
