// Process entry: runs the application with the GTK backend.
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/gtk/gtk_app.h"

int main(int argc, char** argv) {
    return qm::app::run(std::vector<std::string>(argv, argv + argc), qm::gtk::build_application);
}
