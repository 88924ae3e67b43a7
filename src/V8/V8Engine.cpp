#include "V8/V8Engine.h"

#include <libplatform/libplatform.h>
#include <v8-version.h>

#include <memory>

#include "Core/Net/HttpClient.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptSocket.h"

// The host is written against this V8's API (handles, scopes, templates),
// and the library is built without pointer compression: headers of another
// V8 would compile and then fail at run time.
static_assert(V8_MAJOR_VERSION == 10, "the script host needs V8 10 (libnode108)");
#ifdef V8_COMPRESS_POINTERS
#error "libnode108 is built without pointer compression; V8_COMPRESS_POINTERS must stay undefined"
#endif

namespace Halvenmark::V8 {

namespace {

struct EngineSlot
{
    std::unique_ptr<v8::Platform> platform;
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
    V8Engine* engine = nullptr;
};

EngineSlot& Slot()
{
    // Process-wide by nature: V8 starts once per process.
    static EngineSlot slot;
    return slot;
}

} // namespace

V8Engine::V8Engine() : m_scriptSockets(std::make_unique<ScriptSocketList>())
{
    EngineSlot& slot = Slot();
    slot.platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(slot.platform.get());
    v8::V8::Initialize();
    slot.allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = slot.allocator.get();
    m_isolate = v8::Isolate::New(params);
    // Only the main thread runs scripts, so the isolate is entered once and
    // for good.
    m_isolate->Enter();
    v8::HandleScope scope(m_isolate);
    m_updateContextName.Set(m_isolate, NewName(m_isolate, "UpdateContext"));
    m_documentName.Set(m_isolate, NewName(m_isolate, "Document"));
}

V8Engine::~V8Engine() = default;

V8Engine& V8Engine::Get()
{
    EngineSlot& slot = Slot();
    if (!slot.engine)
        slot.engine = new V8Engine();
    return *slot.engine;
}

void V8Engine::BuildObjectTemplates()
{
    if (m_templatesBuilt)
        return;
    using Fill = void (*)(v8::Isolate*, v8::Local<v8::ObjectTemplate>);
    // Kinds in ScriptObjectKind order.
    const Fill fills[kTemplateSlots] = {
        FillDocumentTemplate,
        FillLayerTemplate,
        FillNodeTemplate,
        FillRssFeedTemplate,
        FillUpdateContextTemplate,
        FillSocketTemplate,
        FillResourceTemplate,
    };
    static_assert(kTemplateSlots == kScriptObjectKindCount);
    v8::HandleScope scope(m_isolate);
    for (int32_t kind = 0; kind < kTemplateSlots; ++kind)
    {
        v8::Local<v8::ObjectTemplate> objectTemplate = v8::ObjectTemplate::New(m_isolate);
        objectTemplate->SetInternalFieldCount(GetInternalFieldCount(static_cast<ScriptObjectKind>(kind)));
        if (fills[kind])
            fills[kind](m_isolate, objectTemplate);
        m_templates[kind].Reset(m_isolate, objectTemplate);
    }
    m_templatesBuilt = true;
}

v8::Local<v8::ObjectTemplate> V8Engine::GetObjectTemplate(int32_t kind) const
{
    if (kind < 0 || kind >= kTemplateSlots)
        return {};
    return m_templates[kind].Get(m_isolate);
}

Core::HttpClient* V8Engine::AcquireHttpClient()
{
    if (!m_httpClient)
        m_httpClient = std::make_unique<Core::HttpClient>();
    ++m_httpClientUsers;
    return m_httpClient.get();
}

void V8Engine::ReleaseHttpClient()
{
    if (m_httpClientUsers <= 0)
        return;
    if (--m_httpClientUsers == 0)
    {
        m_httpClient.reset();
    }
}

} // namespace Halvenmark::V8
