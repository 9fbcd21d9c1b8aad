// A port for run() in tests: the backend and the single-instance claim are the test's own; the state
// files, sized threads and the international-domain-name engine are those the tests already use
// (os_for_tests.h); no updates.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/port.h"
#include "fake_shell.h"
#include "os_for_tests.h"

namespace qm::testing {

class FakePort final : public app::Port {
public:
    using Build = std::function<Result<std::unique_ptr<shell::Native>>()>;
    using Claim = std::function<Result<platform::Claim>(const std::vector<std::string>&)>;

    FakePort(Build build, Claim claim) : build_(std::move(build)), claim_(std::move(claim)) {}

    std::string_view name() const override { return "linux"; }
    const url::idna::Engine* idna() override { return url::idna::engine_in_use(); }
    platform::Files& files() override { return os_files(); }
    Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) override {
        return testing::run_on_thread_with_stack(stack_bytes, work);
    }
    Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv) override { return claim_(argv); }
    platform::Platform& services() override { return services_; }
    Result<std::unique_ptr<shell::Native>> build_backend() override { return build_(); }
    shell::RestartBy restart_by() const override { return shell::RestartBy::ReplacingProcess; }
    updater::InstalledBy installed_by() override { return updater::InstalledBy::other; }
    Result<updater::PlatformPart> updater_part() override { return fail("no updates in tests"); }

    FakePlatform services_;

private:
    Build build_;
    Claim claim_;
};

}  // namespace qm::testing
