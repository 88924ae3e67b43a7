/*
 * Binds script function names to native callbacks: a constant table pairs them, and
 * AddGlobalFunctions walks it to put a function template for each pair on the global template.
 * This has to happen before a context is created from that template, as an existing context does
 * not gain properties added later.
 */
#include "V8/GlobalFunctions.h"

#include "V8/ScriptCallGuard.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptReports.h"

namespace Halvenmark::V8 {

namespace {

struct GlobalFunction
{
    const char* name;
    // A plain function pointer carries no bound data, so a guarded entry names its body as a
    // template argument.
    v8::FunctionCallback callback;
};

constexpr GlobalFunction kGlobalFunctions[] = {
    {"Log", LogFunction},
    {"GetDirectoryFileList", GuardedFunction<GetDirectoryFileListFunction>},
    {"FileOrDirectoryExists", GuardedFunction<FileOrDirectoryExistsFunction>},
    {"SocketConnect", GuardedFunction<SocketConnectFunction>},
    {"HTTPGet", GuardedFunction<HTTPGetFunction>},
    {"HTTPPost", GuardedFunction<HTTPPostFunction>},
    {"HTTPPostFile", GuardedFunction<HTTPPostFileFunction>},
    {"HTTPGetFile", GuardedFunction<HTTPGetFileFunction>},
    {"HTTPReadImageFile", GuardedFunction<HTTPReadImageFileFunction>},
    {"ParseJSON", GuardedFunction<ParseJSONFunction>},
    {"RequestExit", GuardedFunction<RequestExitFunction>},
    {"JumpGlobalTime", GuardedFunction<JumpGlobalTimeFunction>},
    {"SetPausePlayback", GuardedFunction<SetPausePlaybackFunction>},
    {"GetGPUName", GuardedFunction<GetGPUNameFunction>},
    {"GetViewportSize", GuardedFunction<GetViewportSizeFunction>},
    {"GetFileModifiedDate", GuardedFunction<GetFileModifiedDateFunction>},
};

} // namespace

void AddGlobalFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> global)
{
    // Each New returns a local handle, so the caller needs an open HandleScope.
    for (const GlobalFunction& function : kGlobalFunctions)
        global->Set(isolate, function.name, v8::FunctionTemplate::New(isolate, function.callback));
}

void LogFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // Log() stops here, while Log(undefined) has a length of 1 and is reported.
    if (info.Length() < 1)
        return;
    ReportScriptText(ToText(info.GetIsolate(), info[0]));
}

} // namespace Halvenmark::V8
