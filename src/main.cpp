// Process entry: runs the application over the GTK backend and the Linux second-launch hand-off.
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/linux/second_launch.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
    return qm::app::run(std::vector<std::string>(argv, argv + argc), qm::shell::linux_desktop::build_backend,
                        qm::platform::linux_desktop::claim_single_instance);
}
