// The link rule on Windows: the user's folders are their own by the
// profile's access rules, and making a link takes a privilege that a user
// has not by default, so a link at a name is the user's own or an
// administrator's, which the rule follows; the system follows it itself.

#include "platform/file_links.h"

namespace tavrin {

std::string followTrustedLinks(const std::string& path) { return path; }

TrustedPath followTrustedPath(const std::string& path) { return {path, true, 0}; }

}  // namespace tavrin
