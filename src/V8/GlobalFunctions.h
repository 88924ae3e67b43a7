#pragma once

#include <v8.h>

namespace Halvenmark::V8 {

// Sets the script API's native functions on a context's global template,
// in their fixed order: "Log", "GetDirectoryFileList",
// "FileOrDirectoryExists", "SocketConnect", "HTTPGet", "HTTPPost",
// "HTTPPostFile", "HTTPGetFile", "HTTPReadImageFile", "ParseJSON",
// "RequestExit", "JumpGlobalTime", "SetPausePlayback", "GetGPUName",
// "GetViewportSize", "GetFileModifiedDate".
void AddGlobalFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> global);

// "Log"(value): reports the value's text when there is an argument; answers
// undefined.
void LogFunction(const v8::FunctionCallbackInfo<v8::Value>& info);

} // namespace Halvenmark::V8
