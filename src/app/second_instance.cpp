#include <string>
#include <vector>

#include "app/app.h"
#include "browsing/window_factory.h"

namespace qm::app {

void on_second_instance(Running& running, const std::vector<std::string>& arguments,
                        const std::string& working_directory) {
    // The launch's arguments and folder change nothing here: its link, if any, went to the
    // link-scheme facility first.
    (void)arguments;
    (void)working_directory;
    if (running.context) browsing::reveal_main_window(*running.context);
}

void receive_second_launch(links::LinkScheme& links, Running& running, const links::SecondLaunch& launch) {
    links.accept(launch.arguments);
    on_second_instance(running, launch.arguments, launch.working_directory);
}

}  // namespace qm::app
