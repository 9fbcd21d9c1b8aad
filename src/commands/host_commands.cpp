/*
 * Maps each page command name to its handler through one table. A call runs only after the shared
 * page permissions allow that command for the calling window's label and page URL. Arguments
 * arrive as JSON text and are read through Args, which turns a missing, null or wrongly typed
 * member into an error naming the command and the key. Handlers that act on a window need the call
 * to come from one. remember and set_badge act only for the main window and report success for any
 * other.
 */
#include "commands/host_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/text.h"
#include "config/assets.h"
#include "config/permissions.h"
#include "platform/badge_image.h"
#include "policy/url_policy.h"
#include "url/url.h"
#include "browsing/offline.h"
#include "browsing/window_factory.h"

namespace qm::commands {

namespace {

using nlohmann::json;
using shell::Context;

constexpr std::string_view kNotAllowed = "This page may not call ";
constexpr std::string_view kCannotOpen = "This link can't be opened.";

// For example, ("desktop_notify", "title", "missing required key") gives "invalid argument `title`
// for command desktop_notify: missing required key".
Error invalid_argument(std::string_view command, std::string_view key, std::string_view why) {
    return fail("invalid argument `" + std::string(key) + "` for command " + std::string(command) + ": " +
                std::string(why));
}

// The argument record of one call.
class Args {
public:
    Args(std::string_view command, const std::string& text) : command_(command) {
        // Empty text is read as {}. Parsing with exceptions off yields a discarded value for
        // malformed JSON, which is not an object, so every later lookup finds nothing.
        record_ = json::parse(text.empty() ? std::string("{}") : text, nullptr, false);
    }

    // A required string member.
    Result<std::string> string(std::string_view key) const {
        const json* v = member(key);
        if (!v) return invalid_argument(command_, key, "missing required key");
        if (!v->is_string()) return invalid_argument(command_, key, "expected a string");
        return v->get<std::string>();
    }
    // A string member that may be missing or null (read as the empty text).
    Result<std::string> optional_string(std::string_view key) const {
        const json* v = member(key);
        if (!v || v->is_null()) return std::string();
        if (!v->is_string()) return invalid_argument(command_, key, "expected a string or null");
        return v->get<std::string>();
    }
    // A signed 64-bit integer that may be missing or null.
    Result<std::optional<std::int64_t>> optional_int64(std::string_view key) const {
        const json* v = member(key);
        if (!v || v->is_null()) return std::optional<std::int64_t>();
        // Negative integers fit as they are. Non-negative integers parsed from text are held as
        // unsigned, so they are accepted up to INT64_MAX: 9223372036854775807 passes,
        // 9223372036854775808 fails. Floats such as 3.0 fail.
        if (v->is_number_integer() && !v->is_number_unsigned()) return std::optional(v->get<std::int64_t>());
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::optional(static_cast<std::int64_t>(v->get<std::uint64_t>()));
        }
        return invalid_argument(command_, key, "expected a 64-bit integer or null");
    }
private:
    // A record that is not an object (an array, a number, or the result of a failed parse) has no
    // members.
    const json* member(std::string_view key) const {
        if (!record_.is_object()) return nullptr;
        auto it = record_.find(std::string(key));
        return it == record_.end() ? nullptr : &*it;
    }

    // command_ is a view, so the name it refers to must outlive the Args. dispatch passes the
    // command table's name.
    std::string_view command_;
    json record_;
};

Result<shell::Window*> calling_window(const shell::IpcCall& call) {
    if (!call.window) return fail("command " + call.command + " must be called from a window of the app");
    return call.window;
}

Status notify(Context& ctx, const shell::IpcCall&, const Args& args) {
    auto title = args.string("title");
    if (!title) return fail(title.error());
    auto body = args.optional_string("body");
    if (!body) return fail(body.error());
    // The title is cut to kTitleLimit scalar values and the body to kBodyLimit. A missing or null
    // body becomes empty text.
    show_notification(ctx, text::truncate_scalars(*title, kTitleLimit), text::truncate_scalars(*body, kBodyLimit));
    return {};
}

Status offline(Context& ctx, const shell::IpcCall& call, const Args& args) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    auto reported = args.string("url");
    if (!reported) return fail(reported.error());
    browsing::show_offline(ctx, **w, *reported);
    return {};
}

Status open_external(Context& ctx, const shell::IpcCall&, const Args& args) {
    auto text = args.string("url");
    if (!text) return fail(text.error());
    auto u = url::parse(*text);
    if (!u) return fail(u.error());
    // Only URLs the policy accepts reach the platform opener. Others fail with the fixed
    // kCannotOpen text, which names no URL.
    if (!policy::can_open_externally(*u)) return fail(std::string(kCannotOpen));
    ctx.shell.platform().open_external(u->href());
    return {};
}

Status print(Context&, const shell::IpcCall& call, const Args&) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    return (*w)->print();
}

Status remember(Context& ctx, const shell::IpcCall& call, const Args& args) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    auto text = args.string("url");
    if (!text) return fail(text.error());
    // A call from another window still has its url argument checked, then succeeds without storing
    // anything.
    if ((*w)->label() != browsing::kMainLabel) return {};
    auto u = url::parse(*text);
    // An unparsable URL is dropped without error. rememberable_url decides which parsed URLs are
    // stored, and in what form.
    if (!u) return {};
    if (auto location = policy::rememberable_url(*u)) ctx.state.set_last_url(*location);
    return {};
}

Status set_badge(Context& ctx, const shell::IpcCall& call, const Args& args) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    auto count = args.optional_int64("count");
    if (!count) return fail(count.error());
    if ((*w)->label() != browsing::kMainLabel) return {};
    // Zero, a negative count, null and a missing count all clear the badge. For example, -3 clears
    // it and 5 shows 5.
    const std::optional<std::int64_t> wanted = (*count && **count > 0) ? *count : std::nullopt;
    // Compare, store and draw under one lock, so two calls never interleave picture and value.
    ctx.state.badge.with([&](std::optional<std::int64_t>& badge) {
        // An unchanged value causes no redraw.
        if (badge == wanted) return;
        badge = wanted;
        if (wanted) {
            (void)(*w)->set_badge(platform::badge_image(*wanted), wanted);
        } else {
            (void)(*w)->set_badge(std::nullopt, std::nullopt);
        }
    });
    return {};
}

Status titlebar_double_click(Context& ctx, const shell::IpcCall& call, const Args&) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    // A double-click toggles maximizing only when the platform reports the Maximize action. An
    // unknown maximized state is treated as not maximized.
    if (ctx.shell.platform().titlebar_double_click_action() == "Maximize") {
        if ((*w)->is_maximized().value_or(false)) {
            (void)(*w)->unmaximize();
        } else {
            (void)(*w)->maximize();
        }
    }
    return {};
}

Status start_drag(Context&, const shell::IpcCall& call, const Args&) {
    auto w = calling_window(call);
    if (!w) return fail(w.error());
    return (*w)->start_drag();
}

// Every command a page can call, with its body: the one place a name meets its handler.
struct HostCommand {
    std::string_view name;
    Status (*run)(Context&, const shell::IpcCall&, const Args&);
};

// find_command searches this table in order, so if a name appeared twice its later entry would
// never be reached.
constexpr std::array<HostCommand, 8> kCommandTable = {{
    {"desktop_notify", notify},
    {"desktop_offline", offline},
    {"desktop_open_external", open_external},
    {"desktop_print", print},
    {"desktop_remember", remember},
    {"desktop_set_badge", set_badge},
    {"desktop_titlebar_double_click", titlebar_double_click},
    {config::kWindowDragCommand, start_drag},
}};

const HostCommand* find_command(std::string_view name) {
    for (const HostCommand& command : kCommandTable)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace

void show_notification(Context& ctx, const std::string& title, const std::string& body) {
    ctx.shell.platform().show_notification(title, body);
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    // The names come out in table order.
    for (const HostCommand& command : kCommandTable) names.push_back(command.name);
    return names;
}

const config::Permissions& page_permissions() {
    // The permissions are built once, on the first call, from the embedded local and web
    // capabilities and the table's command names. C++ makes the initialization of a function-local
    // static thread-safe.
    static const config::Permissions permissions = config::Permissions::from_capabilities(
        {assets::capability_local(), assets::capability_web()}, command_names());
    return permissions;
}

Status dispatch(Context& ctx, const shell::IpcCall& call) {
    const HostCommand* command = find_command(call.command);
    // An unknown name fails before any permission check is made.
    if (!command) return fail("unrecognised command: " + call.command);
    // A call made without a window is checked against an empty label.
    const std::string label = call.window ? call.window->label() : std::string();
    if (!page_permissions().allows(command->name, label, call.page_url)) {
        return fail(std::string(kNotAllowed) + call.command);
    }
    // Args gets the table's name rather than call.command, so its view points at storage that
    // outlives the call.
    return command->run(ctx, call, Args(command->name, call.args_json));
}

}  // namespace qm::commands
