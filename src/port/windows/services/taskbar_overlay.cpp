/*
 * Turns the straight RGBA badge picture into a 32-bit icon and sets it as a window's taskbar
 * overlay, or clears the overlay, through ITaskbarList3; set_taskbar_overlay destroys the icon
 * again right after handing it over.
 */
#include "port/windows/services/taskbar_overlay.h"

#include <objbase.h>
#include <shobjidl.h>

#include <cstring>

#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

HICON icon_from_badge(const BadgeImage& picture) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = kBadgeSize;
    header.bV5Height = -kBadgeSize;   // top-down rows, as the picture
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    // Each four-byte pixel swaps red and blue: picture bytes 255, 0, 0, 128 (half-transparent red)
    // are stored as 0, 0, 255, 128, which the masks above read as the same red.
    auto* pixels = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        pixels[i + 0] = picture[i + 2];   // blue
        pixels[i + 1] = picture[i + 1];   // green
        pixels[i + 2] = picture[i + 0];   // red
        pixels[i + 3] = picture[i + 3];   // alpha, straight as icons take it
    }
    // With an alpha channel the mask is ignored, but an icon needs one: all zero.
    HBITMAP mask = CreateBitmap(kBadgeSize, kBadgeSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    // CreateIconIndirect copies both bitmaps, so they are deleted here in every case, the colour
    // bitmap also when the mask could not be made.
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

Status set_taskbar_overlay(HWND window, const std::optional<BadgeImage>& picture, const std::string& description) {
    ITaskbarList3* taskbar = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(&taskbar));
    if (FAILED(hr)) return fail("no taskbar list: " + hresult_text(hr));
    // HrInit must succeed before the list's other methods are used.
    hr = taskbar->HrInit();
    HICON icon = nullptr;
    // Each later step runs only while hr reports success; with no picture the icon stays null, and
    // SetOverlayIcon with a null icon removes the overlay.
    if (SUCCEEDED(hr) && picture) {
        icon = icon_from_badge(*picture);
        if (!icon) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = taskbar->SetOverlayIcon(window, icon, wide(description).c_str());
    if (icon) DestroyIcon(icon);   // the taskbar keeps its own copy
    taskbar->Release();
    if (FAILED(hr)) return fail("cannot set the taskbar overlay: " + hresult_text(hr));
    return {};
}

}  // namespace qm::platform::windows_desktop
