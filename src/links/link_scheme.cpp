/*
 * Keeps the link from the process's own command line. For each later launch whose arguments yield
 * a link, it replaces the current links and sends every listener a one-element JSON array holding
 * that link's href. Arguments with no link change nothing.
 */
#include "links/link_scheme.h"

#include <nlohmann/json.hpp>

#include "links/deep_links.h"

namespace qm::links {

LinkScheme::LinkScheme(const std::vector<std::string>& argv) {
    if (auto link = link_from_command_line(argv)) current_ = {*link};
}

void LinkScheme::subscribe(std::function<void(const std::string&)> listener) {
    listeners_.push_back(std::move(listener));
}

void LinkScheme::accept(const std::vector<std::string>& argv) {
    auto link = link_from_command_line(argv);
    if (!link) return;
    current_ = {*link};
    const std::string payload = nlohmann::json::array({link->href()}).dump();
    for (auto& listener : listeners_) listener(payload);
}

}  // namespace qm::links
