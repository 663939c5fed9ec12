#include <windows.h>
#include <urlmon.h>

#include "os/wide_text.h"
#include "shell/base/url.h"
#include "shell/base/url_parts.h"

namespace perch {
namespace {

// One text property of the parsed address; empty when it has none.
template <typename Getter>
std::string property(IUri* uri, Getter getter) {
    BSTR value = nullptr;
    std::string text;
    if ((uri->*getter)(&value) == S_OK && value != nullptr) text = os::narrow(std::wstring_view(value, SysStringLen(value)));
    SysFreeString(value);
    return text;
}

}  // namespace

// IUri (urlmon) parses; canonicalisation is switched off so that path, query
// and fragment stay as written, as the other platforms keep them.
Result<Url> Url::parse(std::string_view text) {
    const std::string owned(text);
    IUri* uri = nullptr;
    const DWORD flags = Uri_CREATE_NO_CANONICALIZE | Uri_CREATE_NO_DECODE_EXTRA_INFO;
    const HRESULT created = CreateUri(os::wide(owned).c_str(), flags, 0, &uri);
    if (FAILED(created) || uri == nullptr)
        return Error{ErrorKind::invalid_argument, "invalid web address `" + owned + "`: not an absolute address"};

    Url url;
    url.scheme = property(uri, &IUri::GetSchemeName);
    url.host = property(uri, &IUri::GetHost);
    url.path = property(uri, &IUri::GetPath);
    DWORD properties = 0;
    uri->GetProperties(&properties);
    if ((properties & Uri_HAS_USER_INFO) != 0) url.userinfo = property(uri, &IUri::GetUserInfo);
    if ((properties & Uri_HAS_QUERY) != 0) url.query = property(uri, &IUri::GetQuery).substr(1);  // drop "?"
    if ((properties & Uri_HAS_FRAGMENT) != 0) url.fragment = property(uri, &IUri::GetFragment).substr(1);  // drop "#"
    // IUri reports the scheme's default port too; only a port written in the
    // authority counts.
    std::string authority = property(uri, &IUri::GetAuthority);
    uri->Release();
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    const auto host_end = authority.rfind(']');  // past an IPv6 literal
    const auto colon = authority.find(':', host_end == std::string::npos ? 0 : host_end);
    const std::optional<std::string> port =
        colon == std::string::npos ? std::nullopt : std::optional<std::string>(authority.substr(colon + 1));

    // IUri hands out an IPv6 literal without its brackets; a bracket left in the
    // host is an unterminated literal it let through.
    if (url.host.find_first_of("[]") != std::string::npos) {
        return Error{ErrorKind::invalid_argument, "invalid web address `" + owned + "`: malformed IPv6 host"};
    }
    const bool has_authority = !url.host.empty();
    return checked_url(std::move(url), owned, has_authority, port);
}

}  // namespace perch
