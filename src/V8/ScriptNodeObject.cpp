#include "V8/ScriptNodeObject.h"

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Fwd/Device/NodeKind.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"
#include "Scenegraph/Text/TextNode.h"
#include "V8/ScriptObjectCalls.h"
#include "V8/ScriptObjectLookup.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptText.h"
#include "V8/ScriptTextCache.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {

FXBase::Property* FindPropertyByPath(const FXBase::PropertyManager& node, std::string_view path)
{
    // Each element names, in turn, the group the one before it was looked
    // up in: the pending name is looked up when the next element comes.
    std::string pending;
    const FXBase::PropertyGroup* group = nullptr;
    bool anyElement = false;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('.', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
        {
            const FXBase::PropertyGroup* found =
                group ? group->FindSubGroupByString(pending) : node.FindGroupByString(pending);
            // Only the empty name before the first element may find no
            // group: a named group that is missing leaves nothing to name,
            // rather than starting the chain again at the top.
            if (!found && !pending.empty())
                return nullptr;
            group = found;
            pending.assign(path.substr(start, end - start));
            anyElement = true;
        }
        start = end + 1;
    }
    if (!anyElement)
        return nullptr;
    if (!group)
        group = node.FindGroupByString(std::string());
    return group ? group->FindPropertyByString(pending) : nullptr;
}

namespace ScriptNodeCalls {

using ScriptObjectCalls::GuardedFunction;
using ScriptObjectCalls::ObjectFunction;
using ScriptObjectCalls::SetObjectFunctions;

FXBase::Node* NodeOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    return FindScriptNode(info.This());
}

Scenegraph::BaseNode* EngineNodeOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    return node ? node->GetEngineNode() : nullptr;
}

// The first argument as text when it is a string; a path or a name must be
// one.
bool TextArgument(const v8::FunctionCallbackInfo<v8::Value>& info, std::string& text)
{
    if (info.Length() < 1 || !info[0]->IsString())
        return false;
    text = ToText(info.GetIsolate(), info[0]);
    return true;
}

// The node and the property the first argument's path names in it.
struct PathTarget
{
    FXBase::Node* node = nullptr;
    FXBase::Property* property = nullptr;
};

PathTarget PathTargetOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 1 || !info[0]->IsString())
        return {};
    FXBase::Node* node = NodeOf(info);
    if (!node)
        return {};
    const v8::Local<v8::String> pathString = info[0].As<v8::String>();
    ScriptPathCache& cache = V8Engine::Get().GetPathCache();
    const uint64_t structure = FXBase::PropertyManager::GetStructureCount();
    FXBase::Property* property = cache.Find(node, pathString, structure);
    if (!property)
    {
        // A path string not found before is converted once through the text
        // cache and walked.
        std::string uncached;
        const std::string& path =
            GetCachedText(info.GetIsolate(), pathString, ScriptTextRole::PropertyPath, uncached);
        property = FindPropertyByPath(*node, path);
        if (property)
            cache.Keep(info.GetIsolate(), node, pathString, structure, property);
    }
    return property ? PathTarget{node, property} : PathTarget{};
}

FXBase::PropertyNumber* AsNumber(FXBase::Property* property)
{
    if (!property || property->GetPropertyType() != FXBase::Property::kTypeNumber ||
        property->GetNumChannels() == 0)
        return nullptr;
    return static_cast<FXBase::PropertyNumber*>(property);
}

// The node hears of the change while it is sure to stay alive.
void NotifyNode(const PathTarget& target)
{
    Core::Ref<FXBase::Node> keep(target.node);
    target.node->OnPropertyChanged(target.property);
}

Core::Envelope* EnvelopeOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    std::string name;
    if (!TextArgument(info, name))
        return nullptr;
    Scenegraph::BaseNode* engineNode = EngineNodeOf(info);
    return engineNode ? engineNode->GetEnvelope(name.c_str()) : nullptr;
}

void GetNumChildren(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    // The node's own records, not those an instance borrows from its source.
    info.GetReturnValue().Set(node ? node->FXBase::Node::GetNumChildLinks() : 0);
}

void GetStartTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    info.GetReturnValue().Set(node ? node->GetTime().GetStartFrame() : 0);
}

void GetEndTime(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    info.GetReturnValue().Set(node ? node->GetTime().GetEndFrame() : 0);
}

void GetName(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    info.GetReturnValue().Set(NewText(info.GetIsolate(), node ? node->GetName() : std::string()));
}

void GetInt(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // Truncated toward zero; NaN gives 0 and values past the 32-bit range
    // stop at its ends, where a plain conversion is undefined.
    if (FXBase::PropertyNumber* number = AsNumber(PathTargetOf(info).property))
        info.GetReturnValue().Set(Scenegraph::TruncateToInt(static_cast<double>(number->GetChannelValue(0))));
}

void GetFloat(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (FXBase::PropertyNumber* number = AsNumber(PathTargetOf(info).property))
        info.GetReturnValue().Set(static_cast<double>(number->GetChannelValue(0)));
}

// The second argument converted; false when the conversion threw, which
// leaves the target as it was.
bool ValueArgument(const v8::FunctionCallbackInfo<v8::Value>& info, int32_t& out)
{
    // An integer converts to itself without the general conversion.
    if (info[1]->IsInt32())
    {
        out = info[1].As<v8::Int32>()->Value();
        return true;
    }
    return info[1]->Int32Value(info.GetIsolate()->GetCurrentContext()).To(&out);
}

bool ValueArgument(const v8::FunctionCallbackInfo<v8::Value>& info, double& out)
{
    if (info[1]->IsNumber())
    {
        out = info[1].As<v8::Number>()->Value();
        return true;
    }
    return info[1]->NumberValue(info.GetIsolate()->GetCurrentContext()).To(&out);
}

bool ValueArgument(const v8::FunctionCallbackInfo<v8::Value>& info, std::string& out)
{
    v8::Local<v8::String> text;
    if (!info[1]->ToString(info.GetIsolate()->GetCurrentContext()).ToLocal(&text))
        return false;
    out = ToText(info.GetIsolate(), text);
    return true;
}

// Channel 0 of the number property the path names, from the second
// argument as an integer or as a float; then the node is told. The value is
// converted first: a conversion may run script code, and nothing found
// before it is relied on after it.
void WriteNumber(const v8::FunctionCallbackInfo<v8::Value>& info, bool asInteger)
{
    int32_t integer = 0;
    double number = 0.0;
    if (info.Length() < 2 || !(asInteger ? ValueArgument(info, integer) : ValueArgument(info, number)))
        return;
    const PathTarget target = PathTargetOf(info);
    FXBase::PropertyNumber* property = AsNumber(target.property);
    if (!property)
        return;
    if (asInteger)
        property->SetChannelValueInt(integer, 0);
    else
        property->SetChannelValue(static_cast<float>(number), 0);
    NotifyNode(target);
}

void SetInt(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    WriteNumber(info, true);
}

void SetFloat(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    WriteNumber(info, false);
}

void GetString(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (FXBase::Property* property = PathTargetOf(info).property)
        info.GetReturnValue().Set(NewText(info.GetIsolate(), property->GetValueString()));
}

void SetString(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 2)
        return;
    std::string text;
    if (!ValueArgument(info, text))
        return;
    const PathTarget target = PathTargetOf(info);
    if (!target.property)
        return;
    target.property->SetValueString(text);
    NotifyNode(target);
}

void GetEnvelopeValue(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (Core::Envelope* envelope = EnvelopeOf(info))
        info.GetReturnValue().Set(static_cast<double>(envelope->GetCurrentValue()));
}

void SetEnvelopeValue(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 2)
        return;
    double value = 0.0;
    if (!ValueArgument(info, value))
        return;
    Core::Envelope* envelope = EnvelopeOf(info);
    if (!envelope)
        return;
    // Both, so that the value holds until the envelope is next evaluated,
    // and after it when nothing else drives the envelope.
    envelope->SetValue(static_cast<float>(value));
    envelope->m_currentValue = static_cast<float>(value);
}

void SetText(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    std::string text;
    if (!TextArgument(info, text))
        return;
    if (auto* textNode = Fwd::AsKind<Scenegraph::TextNode>(EngineNodeOf(info)))
        textNode->SetText(WidenScriptText(text));
}

void GetWorldPosition(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Scenegraph::BaseNode* engineNode = EngineNodeOf(info);
    if (!engineNode)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    // Points are row vectors: the translation is the last row.
    const float* translation = engineNode->m_worldMatrix.m[3];
    v8::Local<v8::Value> elements[] = {
        v8::Number::New(isolate, static_cast<double>(translation[0])),
        v8::Number::New(isolate, static_cast<double>(translation[1])),
        v8::Number::New(isolate, static_cast<double>(translation[2])),
    };
    info.GetReturnValue().Set(v8::Array::New(isolate, elements, 3));
}

void AsRSSFeedNode(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    FXBase::Node* node = NodeOf(info);
    if (!node || !Fwd::AsKind<Scenegraph::RSSFeedNode>(node->GetEngineNode()))
        return;
    info.GetReturnValue().Set(NewRssFeedObject(info.GetIsolate()->GetCurrentContext(), node,
                                               FindScriptLayer(GetFieldText(info.This(), 1))));
}

void RSSTextSelectorChangeText(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (auto* selector = Fwd::AsKind<Scenegraph::RSSTextSelectorNode>(EngineNodeOf(info)))
        selector->ChangeText();
}

} // namespace ScriptNodeCalls

void AddSharedNodeFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    using namespace ScriptNodeCalls;
    const ObjectFunction functions[] = {
        {"GetNumChildren", &GuardedFunction<&GetNumChildren>},
        {"GetStartTime", &GuardedFunction<&GetStartTime>},
        {"GetEndTime", &GuardedFunction<&GetEndTime>},
        {"GetName", &GuardedFunction<&GetName>},
        {"GetInt", &GuardedFunction<&GetInt>},
        {"GetFloat", &GuardedFunction<&GetFloat>},
        {"SetInt", &GuardedFunction<&SetInt>},
        {"SetFloat", &GuardedFunction<&SetFloat>},
        {"GetString", &GuardedFunction<&GetString>},
        {"SetString", &GuardedFunction<&SetString>},
        {"GetEnvelopeValue", &GuardedFunction<&GetEnvelopeValue>},
        {"SetEnvelopeValue", &GuardedFunction<&SetEnvelopeValue>},
        {"GetWorldPosition", &GuardedFunction<&GetWorldPosition>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

void FillNodeTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    using namespace ScriptNodeCalls;
    AddSharedNodeFunctions(isolate, objectTemplate);
    const ObjectFunction functions[] = {
        {"SetText", &GuardedFunction<&SetText>},
        {"AsRSSFeedNode", &GuardedFunction<&AsRSSFeedNode>},
        {"RSSTextSelectorChangeText", &GuardedFunction<&RSSTextSelectorChangeText>},
    };
    SetObjectFunctions(isolate, objectTemplate, functions);
}

} // namespace Halvenmark::V8
