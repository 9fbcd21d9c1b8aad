// The support log: one line per thing the help desk may need to know (start and end, start-up
// failures, update outcomes, lost engine processes, refused navigations, certificate failures,
// policies ignored). Lines go to the sink the application installs at start-up; until then, and in
// the unit tests, they go nowhere. Safe to call from any thread.
//
// A line never holds page content, form data, cookies, tokens, or an address's query and fragment.
#pragma once

#include <string_view>

namespace qm::log {

enum class Level { info, warning, error };

class Sink {
public:
    virtual ~Sink() = default;
    // One line, as given (no line break). Returns at once: a sink never makes its caller wait for disk.
    virtual void write(Level level, std::string_view line) = 0;
};

// From now on, lines go to sink (it must outlive every call); nullptr: nowhere.
void use_sink(Sink* sink);

void write(Level level, std::string_view line);
inline void info(std::string_view line) { write(Level::info, line); }
inline void warning(std::string_view line) { write(Level::warning, line); }
inline void error(std::string_view line) { write(Level::error, line); }

}  // namespace qm::log
