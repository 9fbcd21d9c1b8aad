// Toast notifications under the application's identity, through the Windows notification
// service (WinRT's ToastNotificationManager, called through its ABI: mingw-w64 has no
// C++/WinRT and no WRL, so the four interfaces used are declared in toast.cpp).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::platform::windows_desktop {

// Shows a toast of the given XML (platform/toast_xml.h) under the application user model ID.
// Windows shows it only for an identity it knows: a Start-menu shortcut that carries the ID
// (made by the installer) or the ID's registration below.
Status show_toast(std::string_view app_user_model_id, const std::string& xml);

// Registers the ID for the current user (HKCU\Software\Classes\AppUserModelId\<ID>, with
// the display name and, when given, the icon image file toasts show), so that toasts show
// under the application's name and icon even before an installer made a shortcut.
Status register_app_user_model_id(std::string_view app_user_model_id, std::string_view display_name,
                                  const std::wstring& icon_file = {});

}  // namespace qm::platform::windows_desktop
