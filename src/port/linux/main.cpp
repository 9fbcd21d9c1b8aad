// Process entry of the Linux program: the application over the Linux port.
#include <string>
#include <vector>

#include "app/app.h"
#include "port/linux/linux_port.h"

int main(int argc, char** argv) {
    qm::app::linux_desktop::LinuxPort port;
    return qm::app::run(std::vector<std::string>(argv, argv + argc), port);
}
