/*
 * Shows a toast notification through WinRT, reached by hand-declared ABI interfaces, and registers
 * the application identity it is shown under. show_toast activates an XML document, loads the
 * toast XML into it, passes it to the toast factory, then asks the notification manager for a
 * notifier tied to the given application user model id and shows the toast. Each step stops at the
 * first failing HRESULT with a labelled Status. register_app_user_model_id writes the per-user
 * registry values for that identity.
 */
#include "port/windows/services/toast.h"

#include <activation.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

namespace {

// The WinRT interfaces used, as declared by the Windows SDK's windows.ui.notifications.h and
// windows.data.xml.dom.h (ABI only: IIDs and the vtable up to the last method called;
// objects of other WinRT types are passed as IInspectable).

// Windows.Data.Xml.Dom.IXmlDocumentIO
constexpr IID kIidXmlDocumentIo = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
// Only the methods called are declared, in vtable order after IInspectable's, so each declared
// method sits in its real slot; a method declared out of order would call another one.
struct IXmlDocumentIo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
// Windows.Data.Xml.Dom.IXmlDocument (only passed on)
constexpr IID kIidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
// Windows.UI.Notifications.IToastNotificationFactory
constexpr IID kIidToastNotificationFactory = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content, IInspectable** toast) = 0;
};
// Windows.UI.Notifications.IToastNotificationManagerStatics
constexpr IID kIidToastNotificationManagerStatics = {0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IInspectable** notifier) = 0;
    // CreateToastNotifier is never called; it is declared so that CreateToastNotifierWithId takes
    // the second slot.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IInspectable** notifier) = 0;
};
// Windows.UI.Notifications.IToastNotifier
constexpr IID kIidToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) = 0;
};

// Owns one HSTRING built from the text and its length; a failed creation leaves it null, and the
// destructor releases it either way.
class HString {
public:
    explicit HString(const std::wstring& text) {
        if (FAILED(WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &value_))) value_ = nullptr;
    }
    ~HString() { WindowsDeleteString(value_); }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

// Holds one interface pointer, filled through put() or put_void() by a creating call and released
// once when the Ref is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Gives an empty Status on success, otherwise a failure labelled with what and the HRESULT's text.
Status check(HRESULT hr, const char* what) {
    if (FAILED(hr)) return fail(std::string(what) + ": " + hresult_text(hr));
    return {};
}

}  // namespace

Status show_toast(std::string_view app_user_model_id, const std::string& xml) {
    // The calling thread may already be in an apartment; either kind serves.
    (void)RoInitialize(RO_INIT_SINGLETHREADED);

    // Every HString and Ref below is destroyed at return in reverse order, so an early return
    // releases whatever was already made.
    HString xml_class(L"Windows.Data.Xml.Dom.XmlDocument");
    Ref<IInspectable> document;
    if (auto s = check(RoActivateInstance(xml_class.get(), document.put()), "no XML document"); !s) return s;
    Ref<IXmlDocumentIo> document_io;
    if (auto s = check(document->QueryInterface(kIidXmlDocumentIo, document_io.put_void()), "no XML loader"); !s) return s;
    HString text(wide(xml));
    if (auto s = check(document_io->LoadXml(text.get()), "the toast XML is refused"); !s) return s;
    Ref<IInspectable> xml_document;
    // The factory takes the document as an IXmlDocument pointer, so the activated object is
    // queried for that interface.
    if (auto s = check(document->QueryInterface(kIidXmlDocument, xml_document.put_void()), "no XML document"); !s) return s;

    HString toast_class(L"Windows.UI.Notifications.ToastNotification");
    Ref<IToastNotificationFactory> factory;
    if (auto s = check(RoGetActivationFactory(toast_class.get(), kIidToastNotificationFactory, factory.put_void()),
                       "no toast factory");
        !s)
        return s;
    Ref<IInspectable> toast;
    if (auto s = check(factory->CreateToastNotification(xml_document.get(), toast.put()), "cannot make the toast"); !s)
        return s;

    HString manager_class(L"Windows.UI.Notifications.ToastNotificationManager");
    Ref<IToastNotificationManagerStatics> manager;
    if (auto s = check(RoGetActivationFactory(manager_class.get(), kIidToastNotificationManagerStatics, manager.put_void()),
                       "no toast manager");
        !s)
        return s;
    HString id(wide(app_user_model_id));
    Ref<IInspectable> notifier_object;
    // The notifier is tied to the given identity, the one register_app_user_model_id records in
    // the registry.
    if (auto s = check(manager->CreateToastNotifierWithId(id.get(), notifier_object.put()), "no toast notifier"); !s)
        return s;
    Ref<IToastNotifier> notifier;
    if (auto s = check(notifier_object->QueryInterface(kIidToastNotifier, notifier.put_void()), "no toast notifier"); !s)
        return s;
    return check(notifier->Show(toast.get()), "the toast is refused");
}

Status register_app_user_model_id(std::string_view app_user_model_id, std::string_view display_name,
                                  const std::wstring& icon_file) {
    // The key lives under the current user's classes; RegCreateKeyExW opens it when it exists and
    // creates it otherwise.
    const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + wide(app_user_model_id);
    HKEY handle = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) return fail("cannot register the application identity: " + system_error_text(rc));
    const auto set = [&](const wchar_t* name, const std::wstring& value) {
        // The byte count includes the terminating null: a four-character value takes (4 + 1) * 2 =
        // 10 bytes.
        return RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    rc = set(L"DisplayName", wide(display_name));
    // IconUri is written only after DisplayName succeeded and only for a non-empty file; otherwise
    // any IconUri already stored stays.
    if (rc == ERROR_SUCCESS && !icon_file.empty()) rc = set(L"IconUri", icon_file);
    RegCloseKey(handle);
    // The key is closed before either failure is reported.
    if (rc != ERROR_SUCCESS) return fail("cannot register the application identity: " + system_error_text(rc));
    return {};
}

}  // namespace qm::platform::windows_desktop
