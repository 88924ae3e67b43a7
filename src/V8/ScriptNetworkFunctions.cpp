#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Core/Net/HttpClient.h"
#include "V8/GlobalFunctions.h"
#include "V8/ScriptCallGuard.h"
#include "V8/ScriptFolder.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptSocket.h"
#include "V8/V8Engine.h"

// The network functions of scripts: five HTTP requests through the client
// every script shares, and UDP sockets whose Socket objects hand received
// little-endian 32-bit integers to the script. Everything runs on the main
// thread; HTTP blocks it until the transfer ends, receives never block.
namespace Halvenmark::V8 {

namespace ScriptNetworkCalls {

std::string TextArgument(const v8::FunctionCallbackInfo<v8::Value>& info, int index)
{
    return index < info.Length() ? ToText(info.GetIsolate(), info[index]) : std::string();
}

// A download's destination inside the script folder, its folders made on
// the way; the client writes a temporary file beside it and renames it, so
// the file appears only once whole.
void Download(const v8::FunctionCallbackInfo<v8::Value>& info,
              bool (Core::HttpClient::*download)(const std::string&, const std::string&))
{
    Core::HttpClient* client = V8Engine::Get().GetHttpClient();
    if (!client || info.Length() < 2)
        return;
    const std::string url = TextArgument(info, 0);
    const std::string path = TextArgument(info, 1);
    ScriptPath destination;
    if (url.empty() || path.empty() || !destination.ResolveEntry(path, true))
        return;
    if ((client->*download)(url, destination.GetPathThroughFolder()))
        info.GetReturnValue().Set(true);
}

// ---- Socket objects ----------------------------------------------------------------

SocketConnection* ConnectionOf(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    return V8Engine::Get().GetScriptSockets().Find(GetFieldPointer(info.This(), 0));
}

// The connection, count and array of the receive and send functions, which
// answer 0 until they do better: an integer count above 0 whose bytes (4
// per integer when `width` is 4) fit 32 bits, and an array. Null for
// anything else, which receives and sends nothing.
SocketConnection* ReadCountAndArray(const v8::FunctionCallbackInfo<v8::Value>& info, int32_t width, int32_t& bytes,
                                    v8::Local<v8::Array>& array)
{
    info.GetReturnValue().Set(0);
    SocketConnection* connection = ConnectionOf(info);
    if (!connection || info.Length() < 2 || !info[0]->IsInt32() || !info[1]->IsArray())
        return nullptr;
    const int32_t count = info[0].As<v8::Int32>()->Value();
    if (count <= 0 || count > std::numeric_limits<int32_t>::max() / width)
        return nullptr;
    bytes = count * width;
    array = info[1].As<v8::Array>();
    return connection;
}

void SocketIsConnected(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    SocketConnection* connection = ConnectionOf(info);
    info.GetReturnValue().Set(connection && connection->HasSocket());
}

void SocketReceiveInt32Array(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t bytes = 0;
    v8::Local<v8::Array> array;
    SocketConnection* connection = ReadCountAndArray(info, 4, bytes, array);
    if (!connection)
        return;
    connection->Receive(bytes);
    const uint8_t* buffer = connection->GetData();
    const uint32_t whole = static_cast<uint32_t>(connection->GetLength() / 4);
    if (whole == 0)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    for (uint32_t i = 0; i < whole; ++i)
    {
        const uint8_t* b = buffer + 4 * static_cast<size_t>(i);
        const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (!array->Set(context, i, v8::Integer::New(isolate, static_cast<int32_t>(bits))).FromMaybe(false))
            break;
    }
    // The integers are handed over whether or not the array took each one:
    // a setter of the script's that throws must not make them come again.
    connection->Consume(static_cast<size_t>(whole) * 4);
    info.GetReturnValue().Set(static_cast<int32_t>(whole));
}

void SocketReceiveBytes(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    int32_t bytes = 0;
    v8::Local<v8::Array> array;
    SocketConnection* connection = ReadCountAndArray(info, 1, bytes, array);
    if (!connection)
        return;
    const int32_t received = connection->Receive(bytes);
    // Every buffered byte goes to the script, those an earlier
    // ReceiveInt32Array left over first.
    const uint8_t* buffer = connection->GetData();
    const size_t length = connection->GetLength();
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    for (size_t i = 0; i < length; ++i)
        if (!array->Set(context, static_cast<uint32_t>(i), v8::Integer::New(isolate, buffer[i])).FromMaybe(false))
            break;
    connection->Consume(length);
    info.GetReturnValue().Set(received);
}

// The socket receives from any sender and has no peer to send to: nothing
// is sent.
void SocketSendBytes(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    info.GetReturnValue().Set(0);
}

void SocketDisconnect(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (SocketConnection* connection = ConnectionOf(info))
        connection->Disconnect();
}

} // namespace ScriptNetworkCalls

void HTTPGetFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Core::HttpClient* client = V8Engine::Get().GetHttpClient();
    const std::string url = ScriptNetworkCalls::TextArgument(info, 0);
    if (!client || url.empty())
        return;
    if (client->Get(url) && !client->GetResponse().empty())
        info.GetReturnValue().Set(NewText(info.GetIsolate(), client->GetResponse()));
}

void HTTPPostFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Core::HttpClient* client = V8Engine::Get().GetHttpClient();
    const std::string url = ScriptNetworkCalls::TextArgument(info, 0);
    const std::string data = ScriptNetworkCalls::TextArgument(info, 1);
    if (!client || url.empty() || data.empty())
        return;
    if (client->Post(url, data))
        info.GetReturnValue().Set(true);
}

void HTTPPostFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Core::HttpClient* client = V8Engine::Get().GetHttpClient();
    if (!client || info.Length() < 3)
        return;
    using ScriptNetworkCalls::TextArgument;
    // Three or four arguments: the file field and path (a fourth is
    // ignored); five or more: an extra text field first.
    const bool extraField = info.Length() >= 5;
    const std::string url = TextArgument(info, 0);
    const std::string textName = extraField ? TextArgument(info, 1) : std::string();
    const std::string textValue = extraField ? TextArgument(info, 2) : std::string();
    const std::string fileField = TextArgument(info, extraField ? 3 : 1);
    const std::string filePath = TextArgument(info, extraField ? 4 : 2);
    ScriptPath file;
    struct stat status = {};
    if (url.empty() || filePath.empty() || !file.ResolveEntry(filePath, false) || !file.StatEntry(status) ||
        !S_ISREG(status.st_mode))
        return;
    if (client->PostForm(url, textName, textValue, fileField, file.GetPathThroughFolder()))
        info.GetReturnValue().Set(true);
}

void HTTPGetFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    ScriptNetworkCalls::Download(info, &Core::HttpClient::GetFile);
}

void HTTPReadImageFileFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    ScriptNetworkCalls::Download(info, &Core::HttpClient::ReadFile);
}

void SocketConnectFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 2)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    const std::string host = ToText(isolate, info[0]);
    const int32_t port = info[1]->Int32Value(context).FromMaybe(0);
    if (port == 0 || host.empty())
        return;
    ScriptSocketList& sockets = V8Engine::Get().GetScriptSockets();
    ScriptSocketPort* shared = sockets.GetPort(port);
    if (!shared)
        return;
    v8::Local<v8::Object> object = NewScriptObject(context, ScriptObjectKind::Socket);
    if (object.IsEmpty())
        return;
    SetFieldPointer(object, 0, sockets.Connect(shared, isolate, object));
    info.GetReturnValue().Set(object);
}

void FillSocketTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate)
{
    using namespace ScriptNetworkCalls;
    const struct
    {
        const char* name;
        v8::FunctionCallback callback;
    } kFunctions[] = {
        {"IsConnected", GuardedFunction<SocketIsConnected>},
        {"ReceiveInt32Array", GuardedFunction<SocketReceiveInt32Array>},
        {"ReceiveBytes", GuardedFunction<SocketReceiveBytes>},
        {"SendBytes", GuardedFunction<SocketSendBytes>},
        {"Disconnect", GuardedFunction<SocketDisconnect>},
    };
    for (const auto& function : kFunctions)
        objectTemplate->Set(NewName(isolate, function.name), v8::FunctionTemplate::New(isolate, function.callback));
}

} // namespace Halvenmark::V8
