// End-to-end test hooks. Only a build configured with QM_TEST_HOOKS=ON has them;
// in every other build these functions do nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace qm::shell::linux_desktop::test_hooks {

// QM_TEST_PROXY: all engine traffic through this HTTP proxy.
// QM_TEST_TRUST_CERT: this certificate is accepted for every host that presents it.
void apply(WebKitWebContext* context);
// A TLS failure whose certificate is the trusted test certificate: the host is allowed
// and the page loaded again. True when handled.
bool retry_with_trusted_certificate(WebKitWebView* view, const char* uri, GTlsCertificate* certificate);
// Counts the shell's window objects as they are made (+1) and released (-1); at exit the process
// writes "qm-test: shell windows alive at exit: N" to its standard error.
void count_window(int delta);

}  // namespace qm::shell::linux_desktop::test_hooks
