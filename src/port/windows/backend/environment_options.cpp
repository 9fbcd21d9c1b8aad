/*
 * COM objects written by hand that carry the options used to create the WebView2 environment.
 * SchemeRegistration and EnvironmentOptions keep each property in a field. They return strings and
 * arrays in CoTaskMemAlloc memory, which the caller frees. environment_options builds one
 * EnvironmentOptions and sets the language when one is given. It then attaches a single
 * registration, for the local scheme with an authority component, through the options' version 4
 * interface.
 */
#include "port/windows/backend/environment_options.h"

#include <string>
#include <vector>

#include "config/local_origin.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::wide;

// A null out pointer gives E_POINTER; a failed copy gives E_OUTOFMEMORY and leaves *out null.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_out(name_, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return get(secure_, value); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override { return put(secure_, value); }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return get(authority_, value); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override { return put(authority_, value); }
    // The outputs are zeroed first, so a failure reports an empty list. No origins gives count 0
    // and a null array without allocating. If one copy fails, the strings already copied and the
    // array are freed.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        if (origins_.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
        if (!list) return E_OUTOFMEMORY;
        for (size_t i = 0; i < origins_.size(); ++i) {
            list[i] = co_string(origins_[i]);
            if (!list[i]) {
                for (size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
                CoTaskMemFree(list);
                return E_OUTOFMEMORY;
            }
        }
        *count = static_cast<UINT32>(origins_.size());
        *origins = list;
        return S_OK;
    }
    // A count of 0 with a null array is accepted and clears the list.
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count && !origins) return E_POINTER;
        origins_.assign(origins, origins + count);
        return S_OK;
    }

private:
    // Returns nullptr for every IID except the registration interface's.
    void* find(REFIID iid) override {
        return IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)
                   ? static_cast<ICoreWebView2CustomSchemeRegistration*>(this)
                   : nullptr;
    }
    static HRESULT get(BOOL field, BOOL* out) {
        if (!out) return E_POINTER;
        *out = field;
        return S_OK;
    }
    // Any nonzero BOOL is stored as TRUE, so 5 reads back as 1.
    static HRESULT put(BOOL& field, BOOL value) {
        field = value ? TRUE : FALSE;
        return S_OK;
    }

    std::wstring name_;
    BOOL secure_ = FALSE;
    BOOL authority_ = FALSE;
    std::vector<std::wstring> origins_;
};

// Implements both the base options interface and version 4, which carries the custom scheme
// registrations.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    // ICoreWebView2EnvironmentOptions
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy_out(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return put(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow ? TRUE : FALSE;
        return S_OK;
    }

    // ICoreWebView2EnvironmentOptions4
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        // Each returned pointer is AddRef'd. The caller releases each one and frees the array; an
        // empty list gives a null array.
        if (!count || !registrations) return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list) return E_OUTOFMEMORY;
        for (size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].get();
            list[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
        if (count && !registrations) return E_POINTER;
        // Each call replaces any earlier list as a whole.
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) schemes_.emplace_back(registrations[i]);
        return S_OK;
    }

private:
    void* find(REFIID iid) override {
        if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) return static_cast<ICoreWebView2EnvironmentOptions*>(this);
        if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) return static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        return nullptr;
    }
    // A null string is stored as empty, so a getter then returns "".
    static HRESULT put(std::wstring& field, LPCWSTR value) {
        field = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    // Starts at the build's configured target version unless put_TargetCompatibleBrowserVersion
    // changes it.
    std::wstring target_version_ = QM_WEBVIEW2_TARGET_VERSION;
    BOOL single_sign_on_ = FALSE;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& language) {
    auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
    // An empty language leaves language_ empty, so the engine uses its own default.
    if (!language.empty()) options->put_Language(language.c_str());
    auto local = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
        new SchemeRegistration(wide(config::kLocalScheme)));
    // With an authority component, a URL of this scheme has a host part and so an origin of its
    // own.
    local->put_HasAuthorityComponent(TRUE);
    ICoreWebView2CustomSchemeRegistration* schemes[] = {local.get()};
    // find answers the version 4 IID, so this query is satisfied by the same object.
    options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4)
        ->SetCustomSchemeRegistrations(1, schemes);
    return options;
}

}  // namespace qm::shell::windows_desktop
