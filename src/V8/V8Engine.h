#pragma once

#include <cstdint>
#include <memory>

#include <v8.h>

#include "V8/ScriptNodeCache.h"
#include "V8/ScriptPathCache.h"
#include "V8/ScriptTextCache.h"

namespace Halvenmark::Core {
class HttpClient;
}

namespace Halvenmark::V8 {

class ScriptSocketList;

// The one V8 isolate of the process: made on first use, never disposed (a
// disposed V8 cannot start again in the same process, and the object
// templates outlive every context). It also keeps what all scripts share:
// the object templates and the HTTP client. Main thread only.
class V8Engine
{
public:
    // The running engine, started on the first call.
    static V8Engine& Get();

    v8::Isolate* GetIsolate() const { return m_isolate; }
    // The names of the two globals refreshed before every entry call.
    v8::Local<v8::String> GetUpdateContextName() const { return m_updateContextName.Get(m_isolate); }
    v8::Local<v8::String> GetDocumentName() const { return m_documentName.Get(m_isolate); }

    // The script objects' templates: built by the first context, kept for
    // the life of the process.
    void BuildObjectTemplates();
    bool HasObjectTemplates() const { return m_templatesBuilt; }
    v8::Local<v8::ObjectTemplate> GetObjectTemplate(int32_t kind) const;

    // The HTTP client of all scripts, made by the first user and deleted by
    // the last.
    Core::HttpClient* AcquireHttpClient();
    void ReleaseHttpClient();
    Core::HttpClient* GetHttpClient() const { return m_httpClient.get(); }
    int32_t GetHttpClientUsers() const { return m_httpClientUsers; }

    // The UDP sockets of all scripts and the connections of their Socket
    // objects.
    ScriptSocketList& GetScriptSockets() { return *m_scriptSockets; }

    // The texts of the strings the script objects convert on every call,
    // one cache for each role.
    ScriptTextCache& GetTextCache(ScriptTextRole role) { return m_textCaches[static_cast<int32_t>(role)]; }
    // The nodes the Node and RSS feed objects found last.
    ScriptNodeCache& GetNodeCache() { return m_nodeCache; }
    // The properties the Node objects' property paths resolved to last.
    ScriptPathCache& GetPathCache() { return m_pathCache; }

    V8Engine(const V8Engine&) = delete;
    V8Engine& operator=(const V8Engine&) = delete;

private:
    V8Engine();
    // Never runs: the engine lives as long as the process.
    ~V8Engine();

    static constexpr int32_t kTemplateSlots = 7;

    v8::Isolate* m_isolate = nullptr;
    v8::Eternal<v8::String> m_updateContextName;
    v8::Eternal<v8::String> m_documentName;
    v8::Global<v8::ObjectTemplate> m_templates[kTemplateSlots];
    bool m_templatesBuilt = false;
    std::unique_ptr<Core::HttpClient> m_httpClient;
    int32_t m_httpClientUsers = 0;
    std::unique_ptr<ScriptSocketList> m_scriptSockets;
    ScriptTextCache m_textCaches[kScriptTextRoleCount];
    ScriptNodeCache m_nodeCache;
    ScriptPathCache m_pathCache;
};

} // namespace Halvenmark::V8
