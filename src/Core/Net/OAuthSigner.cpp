/*
 * Builds an OAuth 1.0 Authorization header by collecting the oauth_ fields and the url's query
 * parameters, signing them with HMAC-SHA1 and writing out the oauth_ fields with the signature.
 * The short BuildHeader supplies a nonce and the current time and passes on to the long one, which
 * gives the same header for the same input. SetCredentials has to come first, since both return an
 * empty string while the consumer key is empty.
 */
#include "Core/Net/OAuthSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

namespace {

using Parameter = std::pair<std::string, std::string>;

// Appends the decoded pairs of a query to the list, keeping duplicates. Empty pieces are skipped
// and a name without "=" gets an empty value: "a=1&&b" adds ("a", "1") and ("b", "").
void AddQueryParameters(const std::string& query, std::vector<Parameter>& parameters)
{
    size_t start = 0;
    while (start < query.size())
    {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty())
        {
            // Only the first "=" divides, so "a=b=c" is the name "a" with the value "b=c".
            // Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value cannot
            // be taken for a separator.
            const size_t equals = pair.find('=');
            // Parameters arrive encoded; the signature wants them decoded
            // and then encoded the one canonical way.
            if (equals == std::string::npos)
                parameters.emplace_back(DecodePercent(pair, true), std::string());
            else
                parameters.emplace_back(DecodePercent(pair.substr(0, equals), true),
                                        DecodePercent(pair.substr(equals + 1), true));
        }
        start = end + 1;
    }
}

std::string Base64(const unsigned char* data, size_t size)
{
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte, and leaves it out of its
    // count. A SHA-1 digest of 20 bytes takes 4 * 7 + 1 = 29 bytes here and is cut back to 28
    // characters.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string MakeNonce()
{
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        return std::to_string(std::time(nullptr));
    static const char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (unsigned char b : bytes)
    {
        nonce.push_back(kHex[b >> 4]);
        nonce.push_back(kHex[b & 15]);
    }
    return nonce;
}

} // namespace

void OAuthSigner::SetCredentials(const std::string& consumerKey, const std::string& consumerSecret,
                                 const std::string& token, const std::string& tokenSecret)
{
    m_consumerKey = consumerKey;
    m_consumerSecret = consumerSecret;
    m_token = token;
    m_tokenSecret = tokenSecret;
}

std::string OAuthSigner::PercentEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for non-ASCII text. The
    // two bytes of a UTF-8 "é" become "%C3%A9", and a space becomes "%20".
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out.push_back(static_cast<char>(c));
        else
        {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string OAuthSigner::BuildHeader(const char* method, const std::string& url) const
{
    if (!HasCredentials())
        return std::string();
    return BuildHeader(method, url, MakeNonce(), static_cast<int64_t>(std::time(nullptr)));
}

// The method is signed exactly as given, and OAuth signs it in upper case, so pass "GET" rather
// than "get".
std::string OAuthSigner::BuildHeader(const char* method, const std::string& url, const std::string& nonce,
                                     int64_t timestamp) const
{
    if (!HasCredentials())
        return std::string();
    std::vector<Parameter> oauth = {
        {"oauth_consumer_key", m_consumerKey},
        {"oauth_nonce", nonce},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", std::to_string(timestamp)},
        {"oauth_version", "1.0"},
    };
    if (!m_token.empty())
        oauth.emplace_back("oauth_token", m_token);

    const size_t queryStart = url.find('?');
    std::string baseUrl = url.substr(0, queryStart);
    const size_t fragment = baseUrl.find('#');
    if (fragment != std::string::npos)
        baseUrl.resize(fragment);
    // Query parameters go into the signature only. The header is built from oauth, which must
    // therefore stay free of them.
    std::vector<Parameter> all = oauth;
    if (queryStart != std::string::npos)
        AddQueryParameters(url.substr(queryStart + 1, url.find('#', queryStart) - queryStart - 1), all);
    // Encoding comes before sorting because OAuth orders parameters by their encoded bytes.
    // Comparing pairs orders by name first and by value among equal names.
    std::vector<Parameter> encoded;
    for (const Parameter& p : all)
        encoded.emplace_back(PercentEncode(p.first), PercentEncode(p.second));
    std::sort(encoded.begin(), encoded.end());
    std::string parameterText;
    for (const Parameter& p : encoded)
        parameterText += (parameterText.empty() ? "" : "&") + p.first + "=" + p.second;

    // The parameter text is encoded a second time as a whole: "a=1&b=2" enters the base string as
    // "a%3D1%26b%3D2", and a space in a value, already "%20", as "%2520".
    const std::string base = std::string(method) + "&" + PercentEncode(baseUrl) + "&" + PercentEncode(parameterText);
    // The "&" stays even when the token secret is empty, as OAuth requires.
    const std::string key = PercentEncode(m_consumerSecret) + "&" + PercentEncode(m_tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
         base.size(), digest, &digestSize);
    // The signature joins the list only now because it cannot be part of the text it signs.
    oauth.emplace_back("oauth_signature", Base64(digest, digestSize));
    std::sort(oauth.begin(), oauth.end());

    std::string header = "Authorization: OAuth ";
    for (size_t i = 0; i < oauth.size(); ++i)
        header += (i ? ", " : "") + PercentEncode(oauth[i].first) + "=\"" + PercentEncode(oauth[i].second) + "\"";
    return header;
}

} // namespace Halvenmark::Core
