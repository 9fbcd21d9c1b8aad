// Test program for the second-launch hand-off, started twice by single_instance_test.cpp.
// Usage: qm_single_instance_probe IDENTIFIER RESULT_FILE [ARGUMENTS...]
// The first process becomes the running shell: it writes the first launch it receives to
// RESULT_FILE (encoded again as the message payload) and ends with 0, or with 3 when nothing
// arrives within 30 s. A later process hands its launch over and ends with 0 when it was
// delivered, 4 when no window was found, 5 when the message failed.
#include <windows.h>

#include <fstream>

#include "common/utf8_path.h"
#include "port/windows/services/command_line.h"
#include "port/windows/services/hand_off_window.h"

using namespace qm::platform::windows_desktop;

int wmain() {
    const std::vector<std::string> args = command_line_arguments();
    if (args.size() < 3) return 2;
    const std::string result_file = args[2];
    bool received = false;
    auto claim = SingleInstance::claim(args[1], qm::links::SecondLaunch{working_folder(), args},
                                       [&](const qm::links::SecondLaunch& launch) {
                                           std::ofstream(qm::path_from_utf8(result_file), std::ios::binary)
                                               << qm::links::encode_second_launch(launch);
                                           received = true;
                                           PostQuitMessage(0);
                                       });
    if (!claim) return 6;
    if (!claim->primary) {
        switch (claim->handover) {
            case SingleInstance::Handover::Delivered: return 0;
            case SingleInstance::Handover::NoWindow: return 4;
            default: return 5;
        }
    }
    SetTimer(nullptr, 0, 30000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) break;
        DispatchMessageW(&message);
    }
    return received ? 0 : 3;
}
