#pragma once

// One request to the web control page, and the same bytes read as a
// remote-access file. Shared by the libFuzzer target and by the sweep test
// that runs in every build. The input's lines are the target, the raw
// query, Host, Origin, Referer, Sec-Fetch-Site, Authorization and Cookie;
// the low bit of the first byte says whether the peer is another host.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "Core/Net/RemoteAccess.h"
#include "Core/Net/WebServer2.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Web/WebGui.h"

namespace Halvenmark::Fuzz {

// A page over a playing document with one scene, so that requests get past
// the no-document answer; it never starts listening. Made once a process.
inline FXBase::WebGui& FuzzPage()
{
    static FXBase::WebGui* page = [] {
        auto* document = new FXBase::Document();
        document->Initialise();
        auto* scene = new FXBase::Scene();
        document->AddScene(scene);
        scene->Release();
        FXBase::Document::SetCurrent(document);
        auto* gui = new FXBase::WebGui();
        gui->Update();
        return gui;
    }();
    return *page;
}

inline void FeedWebRequest(FXBase::WebGui& page, std::string_view input)
{
    Core::RemoteAccess access;
    access.Parse(input);
    access.IsCommsPeerAllowed(std::string(input.substr(0, 64)));
    access.CheckPageToken(input);

    Core::WebRequest request;
    std::string* fields[] = {&request.target, &request.rawQuery, &request.host,          &request.origin,
                             &request.referer, &request.secFetchSite, &request.authorization, &request.cookie};
    size_t start = 0;
    for (std::string* field : fields)
    {
        if (start > input.size())
            break;
        const size_t end = std::min(input.find('\n', start), input.size());
        *field = std::string(input.substr(start, end - start));
        start = end + 1;
    }
    request.remoteIsLoopback = input.empty() || (input[0] & 1) == 0;
    request.bodyLength = static_cast<int64_t>(input.size());
    Core::DecodeUrl(request.rawQuery);

    // A request that is neither a change nor a transport word would wait
    // for a listing that no main loop publishes here.
    std::string uid = FXBase::WebGui::GetRequestParameter(request.target, "uid");
    std::string transport = FXBase::WebGui::GetRequestParameter(request.target, "transportAction");
    for (std::string* text : {&uid, &transport})
    {
        FXBase::WebGui::ReplaceAll(*text, "%20", " ");
        FXBase::WebGui::ReplaceAll(*text, "%2c", ", ");
    }
    if (uid.empty() && transport.empty())
        return;
    const Core::WebResponse response = page.CreateResponse(request);
    // Past the checks, every change is answered with the status object.
    if (response.status == 200 && response.body != "{\"Status\":\"OK\"}")
        __builtin_trap();
    page.Update();
    page.TakeTransportAction();
}

} // namespace Halvenmark::Fuzz
