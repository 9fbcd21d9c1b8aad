/*
 * Runs update checks as shell background tasks and answers them with dialogs. check_for_updates
 * puts one Check on the heap and fills it through check_in_background. answer then traces the
 * outcome and shows the right dialog; confirming an offer calls install_and_restart, which
 * downloads and installs in the background and restarts into the program path it returns. Each
 * lambda holds the Check through a shared_ptr, so it lives until the last task or dialog callback
 * ends, and it carries each background result to the callback given with it.
 */
#include "updater/update_flow.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "config/build_values.h"
#include "config/version.h"
#include "updater/update_component.h"

namespace qm::updater {

namespace {

// End-to-end tests follow the flow on the standard error stream; other builds say nothing.
void trace([[maybe_unused]] const std::string& line) {
#ifdef QM_TEST_HOOKS
    std::fprintf(stderr, "qm-test updater: %s\n", line.c_str());
    std::fflush(stderr);
#endif
}

// One check, from its start to the end of its last task.
struct Check {
    std::shared_ptr<UpdateComponent> component;
    bool manual = false;
    std::optional<Updater> updater;
    // The defaults are failures, so an outcome that is never set reads as a failed check, not as
    // up to date.
    Result<std::optional<Update>> outcome = fail("not checked");
    Result<std::string> installed = fail("not installed");
};

void check_in_background(Check& check) {
    // A null component still yields a failed outcome, which answer shows only on a manual check.
    if (!check.component) {
        check.outcome = fail("updates are not set up");
        return;
    }
    auto updater = check.component->updater();
    if (!updater) {
        check.outcome = fail(updater.error());
        return;
    }
    // The updater is kept in the Check so a later install uses the same endpoints and key that
    // produced the offer.
    check.updater.emplace(std::move(*updater));
    check.outcome = check.updater->check();
}

void install_and_restart(shell::Shell& shell, std::shared_ptr<Check> check) {
    // Called only from answer's confirmation, after an update was offered, so outcome holds an
    // update and updater is set; the background lambda dereferences both.
    shell.run_in_background(
        [check] { check->installed = check->updater->download_and_install(**check->outcome); },
        [&shell, check] {
            if (!check->installed) {
                // Nothing is shown; the reason goes to the standard error stream in every build.
                const std::string product(build::kProductName);
                // Written whether or not QM_TEST_HOOKS is defined, unlike trace, so a failed
                // install leaves its reason on stderr in every build.
                std::fprintf(stderr, "%s: the update to %s was not installed: %s\n", product.c_str(),
                             (*check->outcome)->version.c_str(), check->installed.error().c_str());
                std::fflush(stderr);
                trace("install failed: " + check->installed.error());
                return;
            }
            trace("installed " + (*check->outcome)->version + ", restarting into " + *check->installed);
            // On success, installed holds the program path to restart into; a failed restart is
            // only traced.
            if (Status restarted = shell.restart(*check->installed); !restarted) {
                trace("restart failed: " + restarted.error());
            }
        });
}

void answer(shell::Shell& shell, std::shared_ptr<Check> check) {
    if (!check->outcome) {
        trace(std::string(check->manual ? "manual" : "start-up") + " check failed: " + check->outcome.error());
        // Start-up checks fail without a dialog; the dialog's answer is ignored.
        if (check->manual) shell.show_message_dialog(check_failed_dialog(), [](bool) {});
        return;
    }
    const std::optional<Update>& update = *check->outcome;
    if (!update) {
        trace(std::string(check->manual ? "manual" : "start-up") + " check: up to date");
        if (check->manual) shell.show_message_dialog(up_to_date_dialog(config::app_version()), [](bool) {});
        return;
    }
    trace(std::string(check->manual ? "manual" : "start-up") + " check: " + update->version + " offered");
    // Shown on both manual and start-up checks. The callback keeps the Check alive so
    // install_and_restart can reuse its updater and outcome.
    shell.show_message_dialog(update_available_dialog(update->version, update->current_version),
                              [&shell, check](bool confirmed) {
                                  if (!confirmed) {
                                      trace("update declined");
                                      return;
                                  }
                                  install_and_restart(shell, check);
                              });
}

}  // namespace

Result<std::shared_ptr<UpdateComponent>> make_update_component(std::string_view section, PlatformPart part) {
    // The build's app version becomes the running version used for the feed request and the label
    // check.
    auto component = UpdateComponent::create(section, std::string(config::app_version()), std::move(part));
    if (!component) return fail("the update component: " + component.error());
    return std::move(*component);
}

void check_for_updates(shell::Shell& shell, std::shared_ptr<UpdateComponent> component, bool manual) {
    // Each call gets its own Check, so overlapping checks share no state in this flow.
    auto check = std::make_shared<Check>();
    check->component = std::move(component);
    check->manual = manual;
    shell.run_in_background([check] { check_in_background(*check); },
                            [&shell, check] { answer(shell, check); });
}

shell::MessageDialog update_available_dialog(std::string_view new_version, std::string_view current_version) {
    const std::string product(build::kProductName);
    return {"Update Available",
            product + " " + std::string(new_version) + " is available (you have " + std::string(current_version) +
                "). Install it now? " + product + " will restart.",
            "Install and Restart", "Later"};
}

shell::MessageDialog up_to_date_dialog(std::string_view running_version) {
    const std::string product(build::kProductName);
    return {"You're up to date", product + " " + std::string(running_version) + " is the latest version.", "", ""};
}

shell::MessageDialog check_failed_dialog() {
    const std::string product(build::kProductName);
    return {"Update Check Failed", product + " couldn't check for updates. Try again later.", "", ""};
}

}  // namespace qm::updater
