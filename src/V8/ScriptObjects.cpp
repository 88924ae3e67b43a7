/*
 * Answers what scripts ask of documents, layers, resources and the update context, and passes
 * their changes on to the engine. The Fill functions at the end put tables of callbacks on the
 * object templates; a callback then turns its receiver's internal field into an engine object, by
 * pointer for Document and UpdateContext, by guid for Layer and by id for Resource. Changes to
 * visibility, state and global time go out as events whose handlers can run scripts or alter the
 * document, so targets are kept alive during a send and state is written before it.
 */
#include "V8/ScriptObjects.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/Time.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Scenegraph/Render/RenderContext.h"
#include "V8/ScriptObjectCalls.h"
#include "V8/ScriptObjectLookup.h"

// The Document, Layer, Resource and UpdateContext objects. Every function
// finds its target again on each call and answers its neutral result (0,
// false, empty text or undefined) when the target, or an argument it needs,
// is missing: none of them throws into the script.
namespace Halvenmark::V8 {

namespace ScriptObjectCalls {

// ---- Document ------------------------------------------------------------------------------

// The document the object was made for while it is still the current one.
// A script may keep a Document object in a global past a reload; the
// document it names is gone then, and the pointer is only compared, never
// followed.
FXBase::Document* DocumentOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // A receiver of another kind may hold some other pointer in field 0, or none; the comparison
    // with the current document turns these away as well.
    auto* document = GetFieldObject<FXBase::Document>(info.This(), 0);
    return document && document == FXBase::Document::GetCurrent() ? document : nullptr;
}

FXBase::Document::ExposedProperty* ExposedRecordOf(FXBase::Document* document, const std::string& uniqueId)
{
    FXBase::Document::BaseExposedProperty* found =
        document ? document->FindExposedPropertyNoCase(uniqueId.c_str()) : nullptr;
    // The layer-switch record binds no properties: it has no value here.
    if (!found || found->IsLayerProperty())
        return nullptr;
    // This cast is unchecked and holds only because the layer-switch record, which is of another
    // type, was turned away above.
    return static_cast<FXBase::Document::ExposedProperty*>(found);
}

// Layers are counted in the first scene only, the same one GetLayer and FindLayer use, so the
// indexes of the three agree.
void DocumentGetNumLayers(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Scene* scene = GetFirstScene(DocumentOf(info));
    info.GetReturnValue().Set(scene ? scene->GetNumLayers() : 0);
}

void DocumentGetLayer(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Scene* scene = GetFirstScene(DocumentOf(info));
    if (!scene || info.Length() < 1)
        return;
    const int32_t index = ArgumentInteger(info, 0);
    // With 3 layers, indexes 0 to 2 give an object; -1 and 3 leave the return value undefined.
    if (index >= 0 && index < scene->GetNumLayers())
        info.GetReturnValue().Set(NewLayerObject(info.GetIsolate()->GetCurrentContext(), scene->GetLayer(index)));
}

void DocumentFindLayer(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Scene* scene = GetFirstScene(DocumentOf(info));
    // The argument count matters: a missing argument reads as undefined, which ToText would turn
    // into the name "undefined".
    if (!scene || info.Length() < 1)
        return;
    const std::string name = ToText(info.GetIsolate(), info[0]);
    for (int32_t i = 0; i < scene->GetNumLayers(); ++i)
    {
        FXBase::Layer* layer = scene->GetLayer(i);
        // The comparison is exact, including case, and the lowest index wins when several layers
        // share a name.
        if (layer->GetName() == name)
        {
            info.GetReturnValue().Set(NewLayerObject(info.GetIsolate()->GetCurrentContext(), layer));
            return;
        }
    }
}

void DocumentGetExposedPropertyValue(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // Set first, so that each early return below, and a property of a type the switch does not
    // handle, answers 0 instead of undefined.
    info.GetReturnValue().Set(0);
    if (info.Length() < 1)
        return;
    FXBase::Document::ExposedProperty* record = ExposedRecordOf(DocumentOf(info), ToText(info.GetIsolate(), info[0]));
    if (!record || record->m_bindings.empty())
        return;
    // Only the first binding is read, although the setter writes them all: when the bound
    // properties differ, the script sees the first one's value.
    FXBase::Property* property = record->m_bindings.front().property.Get();
    switch (property->GetPropertyType())
    {
    case FXBase::Property::kTypeNumber:
        // Only channel 0 is read. It is held as a float, so a script that set 0.1 reads back about
        // 0.1000000015 and should not compare for equality.
        info.GetReturnValue().Set(
            static_cast<double>(static_cast<FXBase::PropertyNumber*>(property)->GetChannelValue(0)));
        break;
    case FXBase::Property::kTypeString:
        info.GetReturnValue().Set(NewText(info.GetIsolate(), property->GetValueString()));
        break;
    default:
        break;
    }
}

void DocumentSetExposedPropertyValue(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // The answer stays 0 whether or not anything was set, so a script cannot tell success from an
    // unknown id by it.
    info.GetReturnValue().Set(0);
    if (info.Length() < 2)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    FXBase::Document::ExposedProperty* record = ExposedRecordOf(DocumentOf(info), ToText(isolate, info[0]));
    if (!record)
        return;
    // One record may bind both numbers and strings, so the value is converted to both forms once,
    // before the walk. Given 1.5, a number property gets 1.5 in channel 0 and a string property
    // the text "1.5".
    const float number = static_cast<float>(ArgumentNumber(isolate, info[1]));
    const std::string text = ToText(isolate, info[1]);
    // A node told of its change may rebuild the exposed records: walk a
    // copy that keeps the properties alive.
    const std::vector<FXBase::Document::ExposedProperty::Binding> bindings = record->m_bindings;
    for (const FXBase::Document::ExposedProperty::Binding& binding : bindings)
    {
        FXBase::Property* property = binding.property.Get();
        if (property->GetPropertyType() == FXBase::Property::kTypeNumber)
            static_cast<FXBase::PropertyNumber*>(property)->SetChannelValue(number, 0);
        else if (property->GetPropertyType() == FXBase::Property::kTypeString)
            property->SetValueText(text.c_str());
        else
            continue;
        // Runs only for a property that was written, as other types have already skipped on. The
        // owner is told last, so that it finds the new value in place; a property without an owner
        // is only updated.
        property->Update(0.0f, true);
        if (FXBase::PropertyManager* owner = property->GetOwner())
            owner->OnPropertyChanged(property);
    }
}

void DocumentFindResourceByName(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Document* document = DocumentOf(info);
    FXBase::ResourceManager* resources = document ? document->GetResourceManager() : nullptr;
    if (!resources || info.Length() < 1)
        return;
    const std::string fileName = ToText(info.GetIsolate(), info[0]);
    for (int32_t i = 0; i < resources->GetNumResources(); ++i)
    {
        FXBase::Resource* resource = resources->GetResource(i);
        // Only the resource's name is cut down to its file name, not the argument: "logo.png"
        // finds "Textures/Logo.png", while "Textures/Logo.png" finds nothing. The first match in
        // resource order wins, and empty slots are passed over.
        if (resource && Core::CompareNoCase(Core::GetFilenameFromPath(resource->GetName()), fileName) == 0)
        {
            info.GetReturnValue().Set(NewResourceObject(info.GetIsolate()->GetCurrentContext(), resource));
            return;
        }
    }
}

// ---- Layer ---------------------------------------------------------------------------------

FXBase::Layer* LayerOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // A Layer object carries its guid and no pointer, so a script may keep it for as long as it
    // likes. A receiver without such a text field leads to a lookup of the empty guid.
    return FindScriptLayer(GetFieldText(info.This(), 0));
}

void LayerGetNumNodes(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    info.GetReturnValue().Set(layer ? layer->GetNumNodes() : 0);
}

void LayerGetNode(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    if (!layer || info.Length() < 1)
        return;
    const int32_t index = ArgumentInteger(info, 0);
    // Valid indexes run from 0 to one below GetNumNodes; others leave the result undefined, as
    // does a missing layer.
    if (index >= 0 && index < layer->GetNumNodes())
        info.GetReturnValue().Set(NewNodeObject(info.GetIsolate()->GetCurrentContext(), layer->GetNode(index), nullptr));
}

void LayerFindNode(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    if (!layer || info.Length() < 1)
        return;
    FXBase::Node* node = layer->FindNodeByName(ToText(info.GetIsolate(), info[0]));
    // The test keeps a failed search undefined, so a script can check the result before it uses
    // it.
    if (node)
        info.GetReturnValue().Set(NewNodeObject(info.GetIsolate()->GetCurrentContext(), node, nullptr));
}

void LayerGetStartTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    // This is a frame number, unlike the times of the UpdateContext object, which are in seconds.
    // A layer that starts at frame 0 and a missing layer both read as 0.
    info.GetReturnValue().Set(layer ? layer->GetTime().GetStartFrame() : 0);
}

void LayerGetEndTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    info.GetReturnValue().Set(layer ? layer->GetTime().GetEndFrame() : 0);
}

void LayerGetName(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    // The result is a string even when the layer is gone, so a script can use string methods on it
    // without a check.
    info.GetReturnValue().Set(NewText(info.GetIsolate(), layer ? layer->GetName() : std::string()));
}

void LayerGetVisible(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    info.GetReturnValue().Set(layer && layer->IsVisible());
}

// A node handling the event may take the layer out of its scene: the layer
// stays alive until the send is over.
void SendToLayer(FXBase::Layer* layer, FXBase::Event& event)
{
    Core::Ref<FXBase::Layer> keep(layer);
    layer->SendEvent(&event);
}

void LayerSetVisible(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    // A call without an argument changes nothing; read as undefined, the argument would count as
    // false and hide the layer.
    if (!layer || info.Length() < 1)
        return;
    // This is JavaScript truthiness: 0, "" and null hide the layer, while the non-empty strings
    // "false" and "0" show it.
    const bool visible = info[0]->BooleanValue(info.GetIsolate());
    // The flag is changed before the event goes out, so a handler that asks the layer finds the
    // state the event announces. The event is sent even when the flag already had this value.
    layer->SetVisible(visible);
    FXBase::LayerVisibleEvent event;
    event.m_visible = visible;
    SendToLayer(layer, event);
}

void LayerResetState(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Layer* layer = LayerOf(info);
    if (!layer)
        return;
    // Only this layer hears the reset, and no time event goes before it. m_fromPlayer is false
    // here and true in SendGlobalTime, which lets a handler tell the two apart.
    FXBase::ResetStateEvent event;
    event.SetTime(0.0);
    event.m_fromPlayer = false;
    SendToLayer(layer, event);
}

// ---- Resource ------------------------------------------------------------------------------

void ResourceReloadResource(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Resource* resource = FindScriptResource(GetFieldInteger(info.This(), 0));
    FXBase::Document* document = FXBase::Document::GetCurrent();
    // True needs a known resource, a current document and a reload that reports success; the order
    // of the tests keeps ReloadResource from being called on a null document or with a null
    // resource.
    info.GetReturnValue().Set(resource && document && document->ReloadResource(resource));
}

// ---- UpdateContext -------------------------------------------------------------------------

// Null outside the entry call the object was made for (the host empties
// its fields when the call ends) and in key and reset calls, which have no
// render context.
Scenegraph::RenderContext* RenderContextOf(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    // Holder is the object that has the accessor and its fields. When a script reads LocalTime
    // through an object that merely inherits from the context object, This would be the inheriting
    // one, which lacks the fields.
    return GetFieldObject<Scenegraph::RenderContext>(info.Holder(), kUpdateContextRenderContext);
}

// V8 hands setters a different info type from getters, hence this second overload with the same
// lookup.
Scenegraph::RenderContext* RenderContextOf(const v8::PropertyCallbackInfo<void>& info)
{
    return GetFieldObject<Scenegraph::RenderContext>(info.Holder(), kUpdateContextRenderContext);
}

// A reset-state event follows a time event that puts the document back at
// its start (below this many seconds).
constexpr double kRestartBelowSeconds = 0.0001;
// Render contexts count seconds, document events hundredths of a second.
constexpr double kHundredthsPerSecond = 100.0;

// What the document player does when it moves the time: the first scene
// hears a time event, and a restart also resets the nodes' state.
void SendGlobalTime(double seconds)
{
    FXBase::Scene* scene = GetFirstScene(FXBase::Document::GetCurrent());
    if (!scene)
        return;
    // One reference covers both sends, since a handler of the time event may drop the scene before
    // the reset event goes out.
    Core::Ref<FXBase::Scene> keep(scene);
    // For example, 2.5 seconds is sent as 250.
    const double time = seconds * kHundredthsPerSecond;
    FXBase::TimeEvent timeEvent;
    timeEvent.SetTime(time);
    timeEvent.m_fromPlayer = true;
    scene->SendEvent(&timeEvent);
    // At 1.0 second only the time event is sent. At 0.00005 seconds, or at a negative time, the
    // reset event follows it with the same time.
    if (seconds >= kRestartBelowSeconds)
        return;
    FXBase::ResetStateEvent resetEvent;
    resetEvent.SetTime(time);
    resetEvent.m_fromPlayer = true;
    scene->SendEvent(&resetEvent);
}

void GetLocalTime(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    Scenegraph::RenderContext* renderContext = RenderContextOf(info);
    info.GetReturnValue().Set(renderContext ? static_cast<double>(renderContext->m_time) : 0.0);
}

// The value is narrowed to float and written straight into the render context of the running call.
// No event is sent, unlike for GlobalTime, and a write after the call has ended is dropped.
void SetLocalTime(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    if (Scenegraph::RenderContext* renderContext = RenderContextOf(info))
        renderContext->m_time = static_cast<float>(ArgumentNumber(info.GetIsolate(), value));
}

void GetGlobalTime(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    Scenegraph::RenderContext* renderContext = RenderContextOf(info);
    info.GetReturnValue().Set(renderContext ? static_cast<double>(renderContext->m_sceneTime) : 0.0);
}

void SetGlobalTime(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    Scenegraph::RenderContext* renderContext = RenderContextOf(info);
    if (!renderContext)
        return;
    // The time is stored before the events go out, and they carry the value narrowed to float: 0.1
    // is sent as about 10.00000015 hundredths.
    renderContext->m_sceneTime = static_cast<float>(ArgumentNumber(info.GetIsolate(), value));
    // The events may reach this very script (its "OnReset"), which empties
    // this object: nothing of it is read after the send.
    SendGlobalTime(static_cast<double>(renderContext->m_sceneTime));
}

void GetTimeDelta(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    Scenegraph::RenderContext* renderContext = RenderContextOf(info);
    info.GetReturnValue().Set(renderContext ? static_cast<double>(renderContext->m_timeStep) : 0.0);
}

// Changes the step in the render context only; like LocalTime, it tells no scene or node.
void SetTimeDelta(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    if (Scenegraph::RenderContext* renderContext = RenderContextOf(info))
        renderContext->m_timeStep = static_cast<float>(ArgumentNumber(info.GetIsolate(), value));
}

void GetCallNode(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    auto* node = GetFieldObject<FXBase::Node>(info.Holder(), kUpdateContextNode);
    // The layer of the call goes along with the node and may be null; only a missing node leaves
    // the property undefined.
    auto* layer = GetFieldObject<FXBase::Layer>(info.Holder(), kUpdateContextLayer);
    if (node)
        info.GetReturnValue().Set(NewNodeObject(info.GetIsolate()->GetCurrentContext(), node, layer));
}

void GetCallLayer(const v8::PropertyCallbackInfo<v8::Value>& info)
{
    auto* layer = GetFieldObject<FXBase::Layer>(info.Holder(), kUpdateContextLayer);
    if (layer)
        info.GetReturnValue().Set(NewLayerObject(info.GetIsolate()->GetCurrentContext(), layer));
}

// The names in these tables are what scripts call, so renaming one breaks the scripts that use it.
// A new callback has to be listed here to be reachable.
void AddDocumentFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    const ObjectFunction functions[] = {
        {"GetNumLayers", &GuardedFunction<&DocumentGetNumLayers>},
        {"GetLayer", &GuardedFunction<&DocumentGetLayer>},
        {"FindLayer", &GuardedFunction<&DocumentFindLayer>},
        {"GetExposedPropertyValue", &GuardedFunction<&DocumentGetExposedPropertyValue>},
        {"SetExposedPropertyValue", &GuardedFunction<&DocumentSetExposedPropertyValue>},
        {"FindResourceByName", &GuardedFunction<&DocumentFindResourceByName>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

void AddLayerFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    const ObjectFunction functions[] = {
        {"GetNumNodes", &GuardedFunction<&LayerGetNumNodes>},
        {"GetNode", &GuardedFunction<&LayerGetNode>},
        {"FindNode", &GuardedFunction<&LayerFindNode>},
        {"GetStartTime", &GuardedFunction<&LayerGetStartTime>},
        {"GetEndTime", &GuardedFunction<&LayerGetEndTime>},
        {"GetName", &GuardedFunction<&LayerGetName>},
        {"GetVisible", &GuardedFunction<&LayerGetVisible>},
        {"SetVisible", &GuardedFunction<&LayerSetVisible>},
        {"ResetState", &GuardedFunction<&LayerResetState>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

void AddResourceFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    const ObjectFunction functions[] = {
        {"ReloadResource", &GuardedFunction<&ResourceReloadResource>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

// These are accessors and not functions because scripts read and assign them like plain
// properties, and each read has to reach the render context as it is at that moment. Node and
// Layer have no setter of their own and take IgnoreWrite.
void AddUpdateContextAccessors(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    const struct
    {
        const char* name;
        v8::AccessorNameGetterCallback getter;
        v8::AccessorNameSetterCallback setter;
    } accessors[] = {
        {"LocalTime", &GuardedGetter<&GetLocalTime>, &GuardedSetter<&SetLocalTime>},
        {"GlobalTime", &GuardedGetter<&GetGlobalTime>, &GuardedSetter<&SetGlobalTime>},
        {"TimeDelta", &GuardedGetter<&GetTimeDelta>, &GuardedSetter<&SetTimeDelta>},
        {"Node", &GuardedGetter<&GetCallNode>, &IgnoreWrite},
        {"Layer", &GuardedGetter<&GetCallLayer>, &IgnoreWrite},
    };
    for (const auto& accessor : accessors)
        objectTemplate->SetAccessor(NewName(isolate, accessor.name), accessor.getter, accessor.setter);
}

} // namespace ScriptObjectCalls

// This and the three functions below are the entry points the header declares. They must run
// before the first object is made from the template, because V8 does not carry later template
// changes over to existing objects.
void FillDocumentTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    ScriptObjectCalls::AddDocumentFunctions(isolate, objectTemplate);
}

void FillLayerTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    ScriptObjectCalls::AddLayerFunctions(isolate, objectTemplate);
}

void FillResourceTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    ScriptObjectCalls::AddResourceFunctions(isolate, objectTemplate);
}

void FillUpdateContextTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    ScriptObjectCalls::AddUpdateContextAccessors(isolate, objectTemplate);
}

} // namespace Halvenmark::V8
