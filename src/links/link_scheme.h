// The link-scheme facility: the current links of the shell's own scheme, and the
// new-links notification for links that arrive from later launches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "url/url.h"

namespace qm::links {

class LinkScheme {
public:
    // Reads the process's own command line.
    explicit LinkScheme(const std::vector<std::string>& argv);

    // The links given at this process's start (at most one).
    const std::vector<url::Url>& current() const { return current_; }
    // Receives the JSON array payload of every later set of links.
    void subscribe(std::function<void(const std::string& payload)> listener);
    // A later launch's arguments: replaces the current links and publishes when they yield one.
    void accept(const std::vector<std::string>& argv);

private:
    std::vector<url::Url> current_;
    std::vector<std::function<void(const std::string&)>> listeners_;
};

}  // namespace qm::links
