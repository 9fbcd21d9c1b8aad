// The signed-update component: set up once at start-up when updates are configured, it builds an
// updater from the configuration for each check. An updater asks the endpoints for the release feed
// (updater/feed.h), and downloads, verifies (updater/minisign.h) and installs an offered release.
//
// Fail closed: any error in the feed, the signature, the release's label (updater/release_label.h),
// the key, the size or the archive installs nothing and leaves the running version as it was; the
// downloaded file is always removed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/http.h"
#include "updater/installer.h"

namespace qm::updater {

// The component's parts that differ per operating system, which the port gives.
struct PlatformPart {
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<Installer> installer;
    Target target;
};

// A newer release offered by a check.
struct Update {
    std::string version;           // the release's version
    std::string current_version;   // the running version
    std::string notes;
    std::string pub_date;
    ReleaseFile file;
};

class Updater {
public:
    // Asks the endpoints in order; an endpoint that cannot be reached, answers with an error or with
    // a malformed feed is passed over for the next. Nothing when no newer release is offered.
    Result<std::optional<Update>> check();
    // Checks the signature's label against the offer (this product, the offered version, this
    // platform, newer than the running version), downloads the release file beside the installation,
    // and has the installer check its size and signature through the file it then installs from.
    // Answers the program to restart into. Two installs never run at once.
    Result<std::string> download_and_install(const Update& update);

private:
    friend class UpdateComponent;
    struct Shared;
    Updater(std::shared_ptr<Shared> shared, std::vector<std::string> endpoints, PublicKey key)
        : shared_(std::move(shared)), endpoints_(std::move(endpoints)), key_(key) {}

    std::shared_ptr<Shared> shared_;
    std::vector<std::string> endpoints_;
    PublicKey key_;
};

class UpdateComponent {
public:
    // section: the updater section's JSON text, an object with "endpoints" (a list) and "pubkey"
    // (the minisign public key text). A failure ends start-up.
    static Result<std::shared_ptr<UpdateComponent>> create(std::string_view section, std::string running_version,
                                                           PlatformPart part);

    // Builds an updater from the configuration: the usable endpoints (https, no placeholder text
    // "REPLACE_WITH") and the public key. A failure is a failed check.
    Result<Updater> updater() const;

    const std::string& running_version() const;

private:
    UpdateComponent() = default;

    std::shared_ptr<Updater::Shared> shared_;
    std::vector<std::string> endpoints_;
    std::string pubkey_text_;
};

}  // namespace qm::updater
