// WebView2.h includes "EventToken.h"; mingw-w64 ships the header as eventtoken.h, and the
// build machine's file system tells the two apart. This forwards to mingw-w64's header.
#pragma once
#include <eventtoken.h>
