/*
 * Builds the update component from the updater section's JSON and hands out Updater objects that
 * query the feed and install releases. create validates the configuration and the platform part,
 * keeps the raw endpoints and key text, and puts the running version and the part in a Shared
 * block. Every Updater built from the component holds that block through a shared_ptr, so they all
 * share one installing mutex. updater() filters endpoints and parses the key on each call.
 * download_and_install checks the signature's label before anything is downloaded, then lets the
 * installer verify size and signature on the file it installs from.
 */
#include "updater/update_component.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "config/build_values.h"
#include "updater/release_label.h"

namespace qm::updater {

struct Updater::Shared {
    std::string running_version;
    PlatformPart part;
    std::mutex installing;
};

namespace {

bool usable_endpoint(std::string_view endpoint) {
    return endpoint.starts_with("https://") && endpoint.find("REPLACE_WITH") == std::string_view::npos;
}

// Removes the downloaded file whatever happens.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::filesystem::path file) : file_(std::move(file)) {}
    ~RemovedAtEnd() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when the file is already
        // gone.
        std::filesystem::remove(file_, ec);
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::filesystem::path file_;
};

}  // namespace

Result<std::shared_ptr<UpdateComponent>> UpdateComponent::create(std::string_view section,
                                                                  std::string running_version, PlatformPart part) {
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
    // fails the next check.
    const auto root = nlohmann::json::parse(section, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return fail("the updater configuration is not a JSON object");
    const auto endpoints = root.find("endpoints");
    if (endpoints == root.end() || !endpoints->is_array()) return fail("the updater configuration has no endpoints");
    const auto pubkey = root.find("pubkey");
    if (pubkey == root.end() || !pubkey->is_string()) return fail("the updater configuration has no pubkey");
    if (!part.http || !part.installer) return fail("the update component has no HTTP client or installer");
    // Crypto is initialised here, before any Updater can verify a signature; a failure fails
    // creation.
    if (Status ok = init_crypto(); !ok) return fail(ok.error());

    // Uses new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<UpdateComponent> component(new UpdateComponent());
    for (const auto& endpoint : *endpoints) {
        // Entries that are not strings are skipped silently; the rest are judged later in
        // updater().
        if (endpoint.is_string()) component->endpoints_.push_back(endpoint.get<std::string>());
    }
    component->pubkey_text_ = pubkey->get<std::string>();
    component->shared_ = std::make_shared<Updater::Shared>();
    component->shared_->running_version = std::move(running_version);
    component->shared_->part = std::move(part);
    return component;
}

Result<Updater> UpdateComponent::updater() const {
    // The key is parsed on each call, so a bad key fails that check, not start-up.
    auto key = parse_public_key(pubkey_text_);
    if (!key) return fail("the configured public key: " + key.error());
    std::vector<std::string> usable;
    for (const std::string& endpoint : endpoints_) {
        if (usable_endpoint(endpoint)) usable.push_back(endpoint);
    }
    if (usable.empty()) return fail("no usable update endpoint");
    return Updater(shared_, std::move(usable), *key);
}

const std::string& UpdateComponent::running_version() const { return shared_->running_version; }

Result<std::optional<Update>> Updater::check() {
    const PlatformPart& part = shared_->part;
    std::string failures;
    for (const std::string& endpoint : endpoints_) {
        const std::string url = fill_placeholders(endpoint, shared_->running_version, part.target);
        auto answer = part.http->get(url, kMaxFeedSize);
        if (!answer) {
            // Failures are collected as "url: reason" joined by "; ", so the final error names
            // every endpoint tried.
            failures += (failures.empty() ? "" : "; ") + url + ": " + answer.error();
            continue;
        }
        // A 204 answer means nothing is offered and ends the check without asking later endpoints.
        if (answer->status == 204) return std::optional<Update>();
        auto release = read_feed(answer->body, shared_->running_version, part.target);
        if (!release) {
            failures += (failures.empty() ? "" : "; ") + url + ": " + release.error();
            continue;
        }
        // A well-formed feed with nothing newer also ends the check; only errors move on to the
        // next endpoint.
        if (!*release) return std::optional<Update>();
        Release& r = **release;
        return std::optional<Update>(Update{r.version, shared_->running_version, std::move(r.notes),
                                            std::move(r.pub_date), std::move(r.file)});
    }
    return fail(failures);
}

Result<std::string> Updater::download_and_install(const Update& update) {
    // Held for the whole download and install, so a second install from any updater of the same
    // component waits.
    std::lock_guard<std::mutex> one_at_a_time(shared_->installing);
    const PlatformPart& part = shared_->part;

    // What the signature says about the release is read, once its signer is known, before anything
    // is downloaded.
    auto signature = parse_signature(update.file.signature);
    if (!signature) return fail(signature.error());
    // The trusted comment is verified against the key first, so the label read next is one the
    // key's holder wrote.
    if (Status ok = verify_trusted_comment(key_, *signature); !ok) return fail(ok.error());
    const std::string platform = platform_key(part.target);
    if (Status ok = check_release_label(signature->trusted_comment,
                                        {build::kProductName, update.version, platform, shared_->running_version});
        !ok) {
        return fail(ok.error());
    }

    auto file = part.installer->create_download_file();
    if (!file) return fail(file.error());
    // Declared right after creation so the file is removed on every return below, success
    // included.
    RemovedAtEnd removed(*file);

    if (Status ok = part.http->download(update.file.url, *file, update.file.size); !ok) {
        return fail("the download failed: " + ok.error());
    }
    // Checked through the file the installer then installs from.
    auto check = [this, &signature, &update](OpenDownload& download) -> Status {
        // The size is checked before the signature, so a file of the wrong length fails without
        // being hashed.
        if (download.size() != update.file.size) {
            return fail("the download has " + std::to_string(download.size()) + " bytes, the feed says " +
                        std::to_string(update.file.size));
        }
        return verify_reader(key_, *signature, download);
    };
    return part.installer->install(*file, update.version, check);
}

}  // namespace qm::updater
