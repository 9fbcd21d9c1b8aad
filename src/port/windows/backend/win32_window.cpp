// A native window: an HWND with the menu bar, whose client area the window's web view fills
// (webview2_view.cpp). Its size, moves, state and end are reported to the host.
#include <algorithm>

#include "port/windows/backend/win32_backend_state.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::system_error_text;
using platform::windows_desktop::wide;

constexpr wchar_t kWindowClass[] = L"QuillmarchWindow";
constexpr UINT kDefaultDpi = 96;

void register_window_class(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    // The program's icon, resource 32512, at the system's icon sizes (none in a program without it).
    auto icon_size = [](int metric) {
        const int size = GetSystemMetrics(metric);
        return size > 0 ? size : 32;
    };
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                       icon_size(SM_CXICON), icon_size(SM_CYICON), LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                         LR_DEFAULTCOLOR));
    registered = RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

NativeWindow::NativeWindow(Backend& backend, WindowId id, const NativeWindowSpec& spec)
    : backend_(backend), id_(id), spec_(spec) {}

NativeWindow::~NativeWindow() {
    if (!hwnd_) return;
    HWND native = std::exchange(hwnd_, nullptr);
    SetWindowLongPtrW(native, GWLP_USERDATA, 0);
    DestroyWindow(native);
}

Status NativeWindow::create() {
    register_window_class(&NativeWindow::procedure);
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!spec_.maximizable) style &= ~DWORD(WS_MAXIMIZEBOX);
    // "Visible on all workspaces" has no Win32 counterpart (a virtual desktop cannot be asked to
    // show a window everywhere), so spec_.all_workspaces changes nothing here.
    const DWORD extended = spec_.always_on_top ? WS_EX_TOPMOST : 0;
    menu_ = render_menu_bar(backend_.menu());
    const int x = spec_.position ? spec_.position->x : CW_USEDEFAULT;
    const int y = spec_.position ? spec_.position->y : CW_USEDEFAULT;
    // A provisional size until the window's DPI is known.
    hwnd_ = CreateWindowExW(extended, kWindowClass, wide(spec_.title).c_str(), style, x, y, spec_.inner.width,
                            spec_.inner.height, nullptr, menu_, GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        const DWORD error = GetLastError();
        if (menu_) DestroyMenu(std::exchange(menu_, nullptr));
        return fail("cannot create the window " + spec_.label + ": " + system_error_text(error));
    }
    const SIZE outer = outer_size(spec_.inner);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    placed_ = true;
    return {};
}

UINT NativeWindow::dpi() const {
    const UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
    return value ? value : kDefaultDpi;
}

// The outer size of a window whose client area below the menu bar is inner logical pixels.
SIZE NativeWindow::outer_size(Size inner) const {
    const UINT scale = dpi();
    RECT rect{0, 0, MulDiv(inner.width, int(scale), int(kDefaultDpi)), MulDiv(inner.height, int(scale), int(kDefaultDpi))};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD extended = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&rect, style, menu_ != nullptr, extended, scale);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Full screen is the window's own mode: without its frame, over its whole monitor, the menu bar
// kept; the windowed style and placement come back when it ends.
Status NativeWindow::set_fullscreen(bool on) {
    if (on == fullscreen_) return {};
    if (on) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        windowed_placement_.length = sizeof windowed_placement_;
        if (!GetWindowPlacement(hwnd_, &windowed_placement_) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return fail("cannot enter full screen: " + system_error_text(GetLastError()));
        }
        // Coming back restores the placement's state, which never says hidden by itself.
        if (!IsWindowVisible(hwnd_)) windowed_placement_.showCmd = SW_HIDE;
        windowed_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        fullscreen_ = true;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, windowed_style_ & ~LONG_PTR(WS_OVERLAPPEDWINDOW));
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, windowed_style_);
        SetWindowPlacement(hwnd_, &windowed_placement_);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    backend_.events().fullscreen_changed(id_, on);
    return {};
}

void NativeWindow::press(const ACCEL& key) {
    std::vector<INPUT> inputs;
    auto push = [&inputs](WORD virtual_key, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    std::vector<WORD> modifiers;
    if (key.fVirt & FCONTROL) modifiers.push_back(VK_CONTROL);
    if (key.fVirt & FALT) modifiers.push_back(VK_MENU);
    if (key.fVirt & FSHIFT) modifiers.push_back(VK_SHIFT);
    for (WORD m : modifiers) push(m, false);
    push(key.key, false);
    push(key.key, true);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) push(*m, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// ---- the window verbs that need no more than the HWND --------------------------------------

Status Backend::set_title(WindowId id, const std::string& title) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    if (!SetWindowTextW(window, wide(title).c_str())) return fail(system_error_text(GetLastError()));
    return {};
}

Status Backend::show(WindowId id, bool maximized) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    ShowWindow(window, maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    return {};
}

Status Backend::unminimize(WindowId id) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return {};
}

Status Backend::maximize(WindowId id) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    ShowWindow(window, SW_MAXIMIZE);
    return {};
}

Status Backend::unmaximize(WindowId id) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
    return {};
}

Status Backend::move(WindowId id, Point to) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    if (!SetWindowPos(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return fail(system_error_text(GetLastError()));
    }
    return {};
}

bool Backend::has_focus(WindowId id) {
    HWND window = hwnd(id);
    return window && GetForegroundWindow() == window;
}

bool Backend::is_visible(WindowId id) {
    HWND window = hwnd(id);
    return window && IsWindowVisible(window);
}

std::optional<bool> Backend::is_maximized(WindowId id) {
    HWND window = hwnd(id);
    if (!window) return std::nullopt;
    return IsZoomed(window) != FALSE;
}

std::optional<Rect> Backend::frame(WindowId id) {
    RECT frame{};
    if (!GetWindowRect(hwnd(id), &frame)) return std::nullopt;
    return Rect{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

std::optional<Rect> Backend::work_area(WindowId id) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HWND window = hwnd(id);
    if (!window || !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return std::nullopt;
    const RECT& area = monitor.rcWork;
    return Rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

Status Backend::start_drag(WindowId id) {
    HWND window = hwnd(id);
    if (!window) return no_window();
    // A move of the window under the pressed button, as a press on its title bar starts it; from
    // the loop, not inside the page's event.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    return {};
}

void Backend::close_window(WindowId id) {
    if (HWND window = hwnd(id)) PostMessageW(window, WM_CLOSE, 0, 0);
}

// ---- window messages -------------------------------------------------------------------------

LRESULT CALLBACK NativeWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* creating = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* w = static_cast<NativeWindow*>(creating->lpCreateParams);
        w->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
    return w->handle(message, wparam, lparam);
}

void NativeWindow::report_state() {
    RECT frame{};
    RECT client{};
    GetWindowRect(hwnd_, &frame);
    GetClientRect(hwnd_, &client);
    const int scale = int(dpi());
    state::WindowObservation seen;
    seen.x = frame.left;
    seen.y = frame.top;
    seen.width = MulDiv(client.right - client.left, int(kDefaultDpi), scale);
    seen.height = MulDiv(client.bottom - client.top, int(kDefaultDpi), scale);
    seen.maximized = IsZoomed(hwnd_);
    seen.fullscreen = fullscreen_;
    seen.minimized = IsIconic(hwnd_);
    seen.visible = IsWindowVisible(hwnd_);
    seen.decorated = true;   // the system's frame and title bar; full screen is a mode of its own
    backend_.events().window_state_changed(id_, seen);
}

LRESULT NativeWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    // Explorer's broadcast when it makes the window's taskbar button: at first show, and again
    // after Explorer restarts, with no overlay icon.
    static const UINT taskbar_button_created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    if (message == taskbar_button_created && taskbar_button_created != 0) {
        backend_.taskbar_button_created(id_);
        return 0;
    }
    switch (message) {
        case WM_GETMINMAXINFO: {
            const SIZE minimum = outer_size(spec_.minimum);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_WINDOWPOSCHANGED:
            if (placed_) report_state();
            break;   // DefWindowProc sends WM_SIZE and WM_MOVE
        case WM_SIZE:
            if (!view_) return 0;
            // Minimized, the page is hidden rather than squeezed to nothing; restored, it shows
            // again at the window's size.
            if (wparam == SIZE_MINIMIZED) {
                view_->set_visible(false);
            } else {
                RECT client{};
                GetClientRect(hwnd, &client);
                view_->fit(client);
                view_->set_visible(true);
            }
            return 0;
        case WM_MOVE:
            if (view_) view_->parent_moved();
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (view_) view_->take_focus();
            return 0;
        case WM_ACTIVATE:
            // Activated (and not minimized), the page has the keyboard focus again.
            if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && view_) {
                DefWindowProcW(hwnd, message, wparam, lparam);
                view_->take_focus();
                return 0;
            }
            break;
        case WM_COMMAND:
            if (HIWORD(wparam) == 0 || HIWORD(wparam) == 1) {   // a menu item or an accelerator
                backend_.menu_command(id_, LOWORD(wparam));
                return 0;
            }
            break;
        case WM_DESTROY:
            // The one teardown path: the menu bar goes with the window, and so does this object,
            // after the current message.
            view_ = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            menu_ = nullptr;
            backend_.window_destroyed(id_);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace qm::shell::windows_desktop
