// The GTK backend's message dialogs, background tasks and the replacement of the process.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "port/linux/backend/gtk_backend_state.h"

namespace qm::shell::linux_desktop {

namespace {

// End-to-end tests read what each dialog shows and which answer it got; other builds say nothing.
void trace_dialog([[maybe_unused]] const char* event, [[maybe_unused]] const nlohmann::json& what) {
#ifdef QM_TEST_HOOKS
    std::fprintf(stderr, "qm-test dialog %s: %s\n", event,
                 what.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stderr);
#endif
}

struct OpenDialog {
    MessageDialog dialog;
    std::function<void(bool)> answered;
};

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    const bool confirmed = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
    nlohmann::json button = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) button = open->dialog.confirm;
    if (response == GTK_RESPONSE_REJECT) button = open->dialog.decline;
    if (response == GTK_RESPONSE_OK) button = "OK";
    trace_dialog("answered", {{"title", open->dialog.title}, {"button", button}});
    // The answer runs once; destroying the dialog frees its record.
    auto answered = std::move(open->answered);
    gtk_widget_destroy(GTK_WIDGET(widget));
    if (answered) answered(confirmed);
}

struct Background {
    std::function<void()> work;
    std::function<void()> done;
};

gboolean run_done(gpointer data) {
    auto* task = static_cast<Background*>(data);
    task->done();
    delete task;
    return G_SOURCE_REMOVE;
}

gpointer run_work(gpointer data) {
    auto* task = static_cast<Background*>(data);
    task->work();
    // The default main context is the shell's event loop: done runs on the main thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_done, task, nullptr);
    return nullptr;
}

// This process's arguments as it was started.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Nothing this process has open passes to the program it becomes (the single-instance lock, sockets).
void close_on_exec_all() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

void GtkBackend::show_dialog(NativeDialog shown, std::function<void(bool)> answered) {
    GtkNativeWindow* owner = shown.owner ? find(*shown.owner) : nullptr;
    GtkWindow* parent = owner ? GTK_WINDOW(owner->window) : nullptr;
    MessageDialog dialog = std::move(shown.dialog);
    const bool ok_only = dialog.confirm.empty() && dialog.decline.empty();
    GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               ok_only ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                               dialog.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    nlohmann::json buttons = nlohmann::json::array();
    if (ok_only) {
        buttons.push_back("OK");
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    } else {
        // The confirming button on the right, as GTK dialogs have it, and the default. The labels are
        // shown as they are (no mnemonics).
        auto add = [widget, &buttons](const std::string& label, gint response) {
            GtkWidget* button = gtk_button_new_with_label(label.c_str());
            gtk_widget_set_can_default(button, TRUE);
            gtk_widget_show(button);
            gtk_dialog_add_action_widget(GTK_DIALOG(widget), button, response);
            buttons.push_back(label);
        };
        if (!dialog.decline.empty()) add(dialog.decline, GTK_RESPONSE_REJECT);
        add(dialog.confirm, GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    }
    trace_dialog("shown", {{"title", dialog.title}, {"message", dialog.message}, {"buttons", buttons}});
    auto* open = new OpenDialog{std::move(dialog), std::move(answered)};
    g_signal_connect_data(widget, "response", G_CALLBACK(on_dialog_response), open,
                          [](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); }, GConnectFlags(0));
    gtk_widget_show(widget);
}

void GtkBackend::run_in_background(std::function<void()> work, std::function<void()> done) {
    auto* task = new Background{std::move(work), std::move(done)};
    GError* error = nullptr;
    GThread* thread = g_thread_try_new("qm-background", run_work, task, &error);
    if (thread) {
        g_thread_unref(thread);   // detached: it ends by itself
        return;
    }
    // No thread: the work cannot run, and done still runs on the main thread (it finds no result).
    g_warning("cannot start a background task: %s", error ? error->message : "unknown error");
    g_clear_error(&error);
    task->work = nullptr;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_done, task, nullptr);
}

Status GtkBackend::replace_process(const std::string& program) {
    std::vector<std::string> args = own_arguments();
    if (args.empty()) args.emplace_back();
    args[0] = program;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    close_on_exec_all();
    ::execv(program.c_str(), argv.data());
    return fail("cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace qm::shell::linux_desktop
