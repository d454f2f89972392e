#pragma once
// WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER make WebKit serve its inspector over
// TCP, where any account on the machine can connect and run script in the page, bridge and all,
// even with developer extras off. Only WebDriver's automation mode keeps them.

namespace zelt::shell {

// Unless automation is on, removes both variables from the process environment (the web
// process inherits it). Call before GTK starts, while the process has a single thread. True when
// a variable was removed.
bool drop_inspector_servers(bool automation);

}  // namespace zelt::shell
