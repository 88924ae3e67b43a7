#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Core {

// Signs requests with OAuth 1.0, HMAC-SHA1. Without a consumer key there is
// nothing to sign with and the header is empty.
class OAuthSigner
{
public:
    void SetCredentials(const std::string& consumerKey, const std::string& consumerSecret,
                        const std::string& token, const std::string& tokenSecret);
    bool HasCredentials() const { return !m_consumerKey.empty(); }

    // "Authorization: OAuth ..." for the method and url, or empty without
    // credentials. The nonce and time are fresh unless given.
    std::string BuildHeader(const char* method, const std::string& url) const;
    std::string BuildHeader(const char* method, const std::string& url, const std::string& nonce,
                            int64_t timestamp) const;

    // RFC 3986 percent-encoding, as the signature base needs.
    static std::string PercentEncode(const std::string& text);

private:
    std::string m_consumerKey;
    std::string m_consumerSecret;
    std::string m_token;
    std::string m_tokenSecret;
};

} // namespace Halvenmark::Core
