// The toast notification's content, as the Windows notification service reads it.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

// A ToastGeneric toast: the title as its first line, the body (when not empty) below it.
// The texts are escaped for XML; characters XML 1.0 cannot carry and ill-formed UTF-8
// become U+FFFD, so any page text gives a document the service accepts.
std::string toast_xml(std::string_view title, std::string_view body);

}  // namespace qm::platform
