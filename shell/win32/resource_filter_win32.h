#pragma once

#include <string>
#include <string_view>

namespace perch::win32 {

// The resource filter that takes the requests of exactly `address` and of no
// other. The engine compares a filter with the request's URI as a wildcard
// string (`*` any run of characters, `?` exactly one, a backslash before either
// takes it literally), after it has put the URI in its normal form: scheme and
// host in lower case, no default port, no fragment (the reference page of
// AddWebResourceRequestedFilter). The address is put in the same form and its
// own `*` and `?` are escaped.
std::wstring exact_resource_filter(std::string_view address);

// `address` as the engine hands request URIs to filters (see above).
std::string filter_form(std::string_view address);

}  // namespace perch::win32
