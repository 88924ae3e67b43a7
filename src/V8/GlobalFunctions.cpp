#include "V8/GlobalFunctions.h"

#include "V8/ScriptObjects.h"
#include "V8/ScriptReports.h"

namespace Halvenmark::V8 {

namespace {

// The functions whose file, playback, display, JSON and network work is not
// built yet exist already, so that scripts calling them run on: each
// answers undefined.
void AnswerUndefined(const v8::FunctionCallbackInfo<v8::Value>& /*info*/) {}

struct GlobalFunction
{
    const char* name;
    v8::FunctionCallback callback;
};

constexpr GlobalFunction kGlobalFunctions[] = {
    {"Log", LogFunction},
    {"GetDirectoryFileList", AnswerUndefined},
    {"FileOrDirectoryExists", AnswerUndefined},
    {"SocketConnect", AnswerUndefined},
    {"HTTPGet", AnswerUndefined},
    {"HTTPPost", AnswerUndefined},
    {"HTTPPostFile", AnswerUndefined},
    {"HTTPGetFile", AnswerUndefined},
    {"HTTPReadImageFile", AnswerUndefined},
    {"ParseJSON", AnswerUndefined},
    {"RequestExit", AnswerUndefined},
    {"JumpGlobalTime", AnswerUndefined},
    {"SetPausePlayback", AnswerUndefined},
    {"GetGPUName", AnswerUndefined},
    {"GetViewportSize", AnswerUndefined},
    {"GetFileModifiedDate", AnswerUndefined},
};

} // namespace

void AddGlobalFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> global)
{
    for (const GlobalFunction& function : kGlobalFunctions)
        global->Set(isolate, function.name, v8::FunctionTemplate::New(isolate, function.callback));
}

void LogFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 1)
        return;
    ReportScriptText(ToText(info.GetIsolate(), info[0]));
}

} // namespace Halvenmark::V8
