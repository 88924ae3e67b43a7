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

// The other fifteen, each answering its neutral result (undefined, false or
// 0) on missing or unusable arguments and never throwing into the script.
// File queries on the user's script folder (ScriptFileFunctions.cpp).
void FileOrDirectoryExistsFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void GetFileModifiedDateFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void GetDirectoryFileListFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
// Playback of the current document and the display
// (ScriptPlaybackFunctions.cpp).
void RequestExitFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void JumpGlobalTimeFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void SetPausePlaybackFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void GetGPUNameFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void GetViewportSizeFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
// JSON text into script objects (ScriptJson.cpp).
void ParseJSONFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
// HTTP through the shared client and UDP sockets
// (ScriptNetworkFunctions.cpp).
void HTTPGetFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void HTTPPostFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void HTTPPostFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void HTTPGetFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void HTTPReadImageFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
void SocketConnectFunction(const v8::FunctionCallbackInfo<v8::Value>& info);

} // namespace Halvenmark::V8
