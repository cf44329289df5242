#pragma once

namespace valdoria::app {

// Ends the program cleanly on SIGTERM, SIGINT or SIGHUP (shutdown, logout, service stop): the
// event loops are left and the connections closed in order. The embedded Firebird engine installs
// its own handlers for these signals when the first database is opened, and those only stop the
// engine, so this must run after the databases are connected.
void encerrarComSinais();

} // namespace valdoria::app
