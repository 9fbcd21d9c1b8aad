#include <gtest/gtest.h>

#include "config/updater_config.h"

using qm::config::updates_configured;

TEST(UpdatesConfigured, NeedsOneUsableHttpsEndpoint) {
    struct Case {
        const char* section;
        bool configured;
    };
    const Case cases[] = {
        {R"({"endpoints": ["https://updates.example.com/{{target}}"]})", true},
        {R"({"endpoints": ["http://updates.example.com/a", "https://updates.example.com/b"]})", true},
        {R"({"endpoints": [7, "https://updates.example.com/b"]})", true},
        {R"({"endpoints": ["https://"]})", true},
        {R"({"endpoints": ["https://REPLACE_WITH_HOST/x"]})", false},
        {R"({"endpoints": ["https://x/REPLACE_WITH"], "pubkey": "k"})", false},
        {R"({"endpoints": ["http://updates.example.com/a"]})", false},
        {R"({"endpoints": ["HTTPS://updates.example.com/a"]})", false},
        {R"({"endpoints": []})", false},
        {R"({"endpoints": "https://updates.example.com/a"})", false},
        {R"({"pubkey": "k"})", false},
        {R"(["https://updates.example.com/a"])", false},
        {"not json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(updates_configured(std::string(c.section)), c.configured) << c.section;
    EXPECT_FALSE(updates_configured(std::nullopt));
}

TEST(UpdatesConfigured, TheProductCarriesNoUpdaterSection) {
    EXPECT_FALSE(updates_configured(qm::config::updater_section()));
}
